// builder.json of a generated upscaled-texture component.
#include "fuzz_input.h"
#include "mods/manifests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::put_file("mods/faithful-hd-0123456789ab-opacity/builder.json", fuzzing::as_text(data, size));
    // A fixed manifest holding only a [pack] header, so that only builder.json varies from one
    // input to the next.
    fuzzing::put_file("mods/faithful-hd-0123456789ab-opacity/manifest.ini", "[pack]\n");
    app::PackEntry entry;
    // Names the same folder the files were written to.
    entry.folder = "faithful-hd-0123456789ab-opacity";
    app::generated_recipe_id(fuzzing::work_dir() / "mods", entry);
    return 0;
}
