// What a downloaded app's --self-check writes on standard output: its version and commit lines.
#include "app/self_check.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    app::parse_self_check_output(std::string(fuzzing::as_text(data, size)));
    return 0;
}
