#include "songs/converter/codec_libs.h"

#include <dlfcn.h>

namespace app {

namespace {

constexpr const char* kSndfileRole = "the audio decoder";
constexpr const char* kMpg123Role = "the MP3 decoder";

// A header may rename a function to its large-file variant by a macro: the symbol to look up is
// the name after expansion.
#define CODEC_SYMBOL_TEXT(name) #name
#define CODEC_SYMBOL(name) CODEC_SYMBOL_TEXT(name)

std::string load_failure(const char* role, const char* file, const char* reason) {
    return std::string(role) + " (" + file + ") could not be loaded: " + (reason ? reason : "unknown reason");
}

// Looks up one function; on the first that is missing, keeps the loader's reason in `missing`.
template <class Function>
void bind(void* handle, const char* symbol, Function& fn, std::string& missing) {
    fn = reinterpret_cast<Function>(dlsym(handle, symbol));
    if (!fn && missing.empty()) {
        const char* reason = dlerror();
        missing = reason ? reason : symbol;
    }
}

void bind_all(void* handle, SndfileLibrary& lib, std::string& missing) {
    bind(handle, CODEC_SYMBOL(sf_open_virtual), lib.open_virtual, missing);
    bind(handle, CODEC_SYMBOL(sf_readf_short), lib.readf_short, missing);
    bind(handle, CODEC_SYMBOL(sf_readf_float), lib.readf_float, missing);
    bind(handle, CODEC_SYMBOL(sf_close), lib.close, missing);
}

void bind_all(void* handle, Mpg123Library& lib, std::string& missing) {
    bind(handle, CODEC_SYMBOL(mpg123_init), lib.init, missing);
    bind(handle, CODEC_SYMBOL(mpg123_new), lib.new_handle, missing);
    bind(handle, CODEC_SYMBOL(mpg123_delete), lib.delete_handle, missing);
    bind(handle, CODEC_SYMBOL(mpg123_param), lib.param, missing);
    bind(handle, CODEC_SYMBOL(mpg123_replace_reader_handle), lib.replace_reader_handle, missing);
    bind(handle, CODEC_SYMBOL(mpg123_open_handle), lib.open_handle, missing);
    bind(handle, CODEC_SYMBOL(mpg123_getformat), lib.getformat, missing);
    bind(handle, CODEC_SYMBOL(mpg123_format_none), lib.format_none, missing);
    bind(handle, CODEC_SYMBOL(mpg123_format), lib.format, missing);
    bind(handle, CODEC_SYMBOL(mpg123_length), lib.length, missing);
    bind(handle, CODEC_SYMBOL(mpg123_read), lib.read, missing);
    bind(handle, CODEC_SYMBOL(mpg123_scan), lib.scan, missing);
    bind(handle, CODEC_SYMBOL(mpg123_seek), lib.seek, missing);
    bind(handle, CODEC_SYMBOL(mpg123_getstate), lib.getstate, missing);
    bind(handle, CODEC_SYMBOL(mpg123_spf), lib.spf, missing);
}

// Opens `file` and fills `lib`; the library stays loaded once every function is found.
template <class Library>
bool load(const char* role, const char* file, Library& lib, std::string& why) {
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        why = load_failure(role, file, dlerror());
        return false;
    }
    std::string missing;
    bind_all(handle, lib, missing);
    if (!missing.empty()) {
        lib = Library();
        dlclose(handle);
        why = load_failure(role, file, missing.c_str());
        return false;
    }
    return true;
}

// One load per process and library: the first caller loads (a function-local static is
// initialised once, whatever the threads), later callers get its outcome.
template <class Library, bool (*load_from)(const char*, Library&, std::string&)>
const Library* load_once(const char* file, std::string& why) {
    struct Loaded {
        Library lib;
        std::string why;
        bool ok = false;
    };
    static const Loaded loaded = [file] {
        Loaded l;
        l.ok = load_from(file, l.lib, l.why);
        return l;
    }();
    if (!loaded.ok) why = loaded.why;
    return loaded.ok ? &loaded.lib : nullptr;
}

}  // namespace

bool load_sndfile_library(const char* file, SndfileLibrary& lib, std::string& why) {
    return load(kSndfileRole, file, lib, why);
}

bool load_mpg123_library(const char* file, Mpg123Library& lib, std::string& why) {
    if (!load(kMpg123Role, file, lib, why)) return false;
    // Versions before 1.27 want this once before the first handle; later ones ignore it.
    if (lib.init() != MPG123_OK) {
        lib = Mpg123Library();
        why = load_failure(kMpg123Role, file, "it did not initialise");
        return false;
    }
    return true;
}

const SndfileLibrary* sndfile_library(std::string& why) {
    return load_once<SndfileLibrary, load_sndfile_library>(kSndfileFile, why);
}

const Mpg123Library* mpg123_library(std::string& why) {
    return load_once<Mpg123Library, load_mpg123_library>(kMpg123File, why);
}

}  // namespace app
