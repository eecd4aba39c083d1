// A texture pack's manifest.ini: its [pack] header and its [textures] keys.
#include "fuzz_input.h"
#include "mods/manifests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::put_file("mods/pack/manifest.ini", fuzzing::as_text(data, size));
    const auto folder = fuzzing::work_dir() / "mods/pack";
    app::check_manifest_header(folder);
    app::read_texture_keys(folder);
    return 0;
}
