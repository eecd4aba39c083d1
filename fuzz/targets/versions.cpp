// Version strings from records, the payload's manifest and release answers.
#include "app/versions.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzzing::as_text(data, size);
    size_t half = text.size() / 2;
    app::version_newer(text.substr(0, half), text.substr(half));
    app::version_label(text.substr(0, half), text.substr(half));
    return 0;
}
