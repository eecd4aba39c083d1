// codec_libs: the decoding libraries, loaded the first time a song is decoded.
// The launcher and the songs tool mostly never decode, and mapping the general audio decoder with
// the codecs it pulls in costs a noticeable share of their start, so neither is linked: each is
// opened with dlopen on first use and called through a table of its functions. Every pointer has
// the type the library's own header declares, so the compiler checks each call as before.
#pragma once

#include <mpg123.h>
#include <sndfile.h>

#include <string>

namespace app {

inline constexpr const char* kSndfileFile = "libsndfile.so.1";
inline constexpr const char* kMpg123File = "libmpg123.so.0";

// The general audio decoder: WAV, FLAC and Ogg Vorbis.
struct SndfileLibrary {
    decltype(&sf_open_virtual) open_virtual = nullptr;
    decltype(&sf_readf_short) readf_short = nullptr;
    decltype(&sf_readf_float) readf_float = nullptr;
    decltype(&sf_close) close = nullptr;
};

// The MPEG decoder, for MP3 to the end of its data.
struct Mpg123Library {
    decltype(&mpg123_init) init = nullptr;
    decltype(&mpg123_new) new_handle = nullptr;
    decltype(&mpg123_delete) delete_handle = nullptr;
    decltype(&mpg123_param) param = nullptr;
    decltype(&mpg123_replace_reader_handle) replace_reader_handle = nullptr;
    decltype(&mpg123_open_handle) open_handle = nullptr;
    decltype(&mpg123_getformat) getformat = nullptr;
    decltype(&mpg123_format_none) format_none = nullptr;
    decltype(&mpg123_format) format = nullptr;
    decltype(&mpg123_length) length = nullptr;
    decltype(&mpg123_read) read = nullptr;
    decltype(&mpg123_scan) scan = nullptr;
    decltype(&mpg123_seek) seek = nullptr;
    decltype(&mpg123_getstate) getstate = nullptr;
    decltype(&mpg123_spf) spf = nullptr;
};

// The library's table, loaded on the first call from any thread and kept for the process; nullptr
// when it cannot be loaded, with `why` set to a message naming what is missing.
const SndfileLibrary* sndfile_library(std::string& why);
const Mpg123Library* mpg123_library(std::string& why);

// Loads the library from `file` into `lib` on every call (the functions above load once, from the
// files named above); false with `why` set when the file or one of its functions is missing.
bool load_sndfile_library(const char* file, SndfileLibrary& lib, std::string& why);
bool load_mpg123_library(const char* file, Mpg123Library& lib, std::string& why);

}  // namespace app
