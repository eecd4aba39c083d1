// app-update.txt, the cached answer of the release check, and the offer and cache rules over it.
#include "app/app_update.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto result = app::parse_update_result(fuzzing::as_text(data, size));
    app::checked_time_of(result);
    app::cached_result_usable(result, "1.2.4", 1'700'000'000, false);
    app::offer_of(result, "1.2.4");
    app::check_failure_status(0, result, "1.2.4");
    return 0;
}
