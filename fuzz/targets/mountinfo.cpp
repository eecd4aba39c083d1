// /proc/self/mountinfo as the uninstall reads it: which mounts lie inside the data folder's own entries.
#include "fuzz_input.h"
#include "setup/uninstall.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    app::mounts_inside_own_entries("/home/kel/Games/TarvoRecompiled/Data", fuzzing::as_text(data, size));
    return 0;
}
