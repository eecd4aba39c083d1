// The input hub's outside values: the number variables (RECOMP_USB_PADS, RECOMP_INPUT_VIRTUAL_*)
// and the [keyboard] and [gamepad] binding texts.
#include "fuzz_input.h"
#include "input/config.h"
#include "settings/key_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzzing::as_text(data, size);
    app::env_integer(text);
    const std::string binding(text);
    app::KeyList keys;
    app::parse_key_list(int(size % 24), binding.c_str(), keys);
    app::parse_pad_binding(int(size % 16), binding.c_str());
    return 0;
}
