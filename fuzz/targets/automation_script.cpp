// The automation script given in RECOMP_LAUNCHER_SCRIPT.
#include "fuzz_input.h"
#include "ui/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pcui::parse_script(std::string(fuzzing::as_text(data, size)));
    return 0;
}
