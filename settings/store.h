// store: the typed settings behind the game's settings.ini.
//
// One process-wide table of entries (built by the catalogue, owned by the caller), read from the
// file, overridden per process by environment variables, changed by the pages through the setters
// and written back whole in a fixed, commented layout that the game reads too.
// Setters return -1 (refused), 0 (unchanged) or 1 (changed). Messages go to a pluggable sink.
//
// Locking: one mutex guards the text buffers and the stored/effective pairs for the getters and
// setters and for the whole of a save. settings_get_int reads an atomic without it. Installing and
// loading take no lock: they run only when nobody else uses the store.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace app {

enum class SettingType : int32_t { Bool = 0, Int = 1, Choice = 2, Text = 3 };
enum class SettingSource : int32_t { Default = 0, Set = 1, Environment = 2 };

inline constexpr int kSettingTextSize = 1024;  // text buffer size; at most 1023 characters

// What the catalogue declares about one key.
struct SettingDecl {
    const char* section = nullptr;
    const char* key = nullptr;
    SettingType type = SettingType::Bool;
    int32_t default_value = 0;             // Bool 0/1, Int number, Choice index
    int32_t minimum = 0;                   // Int only
    int32_t maximum = 0;                   // Int only
    const char* const* choices = nullptr;  // Choice only, ends with nullptr
    const char* env_name = nullptr;        // overriding variable, or none
    bool next_start = false;               // the game applies it only when it starts
    const char* help = nullptr;            // one line, or none
    const char* default_text = nullptr;    // Text only; none means empty
};

// One key: its declaration plus the state the store keeps for it.
struct SettingEntry : SettingDecl {
    std::atomic<int32_t> stored_value{0};     // what belongs in the file
    std::atomic<int32_t> effective_value{0};  // what is in force in this process
    std::atomic<SettingSource> source{SettingSource::Default};
    char stored_text[kSettingTextSize] = {};     // Text only, guarded by the store's mutex
    char effective_text[kSettingTextSize] = {};  // Text only, guarded by the store's mutex
};

using SettingsLogSink = void (*)(const char* message);

// Makes `table` current, gives every entry its default and applies environment overrides.
// Forgets the lines kept from an earlier file.
void settings_install(SettingEntry* table, int count);

// settings.ini holds 115 keys and at most 256 kept lines of at most a few KiB each; a larger file is
// not one the store or the game wrote, and is not read.
inline constexpr size_t kSettingsFileLimit = 4 << 20;

// Reads settings.ini. Returns the number of valid assignments read (0 with no path or no file),
// or -1 when the file exists but cannot be read (every entry then keeps its default); then
// `read_error`, when given, gets the error number (EFBIG for a file over kSettingsFileLimit).
int settings_load(const char* path, int* read_error = nullptr);

// Writes the whole file through path + ".tmp", flushed and renamed over `path`. 0 or -1.
int settings_save(const char* path);

// Case-insensitive lookup; nullptr when a name is missing or nothing matches.
SettingEntry* settings_find(const char* section, const char* key);
int settings_count();
SettingEntry* settings_entry_at(int index);  // nullptr when out of range

// The effective value, or `fallback` when the entry does not exist. Lock-free.
int32_t settings_get_int(const char* section, const char* key, int32_t fallback);

// Copies the effective text of a Text entry into `buffer` and returns it; `fallback` when a name
// or the buffer is missing, `size` is 0, or the entry is missing or not Text.
const char* settings_get_text(const char* section, const char* key, char* buffer, size_t size, const char* fallback);

int settings_set_int(const char* section, const char* key, int32_t value);      // -1/0/1
int settings_set_text(const char* section, const char* key, const char* text);  // -1/0/1
int settings_reset(const char* section, const char* key);                       // -1/0/1

// Text form of `value` in the entry's type ("true"/"false", decimal, the choice, or the entry's
// stored text for Text). Returns `buffer` ("" when there is no buffer).
const char* settings_format_value(const SettingEntry* entry, int32_t value, char* buffer, size_t size);

void settings_set_log_sink(SettingsLogSink sink);

}  // namespace app
