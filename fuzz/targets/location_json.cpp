// location.json, the app record in the app's data folder, read at every start.
#include <cstdlib>

#include "app/self_install.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool environment = [] {
        ::unsetenv("TARVO_APP_USER_BASE");
        ::setenv("XDG_DATA_HOME", fuzzing::work_dir().c_str(), 1);
        return true;
    }();
    (void)environment;
    fuzzing::put_file("TarvoRecompiled/location.json", fuzzing::as_text(data, size));
    auto record = app::read_app_record();
    app::installed_app_of(record, "/home/user/Applications/TarvoRecompiled.AppImage");
    return 0;
}
