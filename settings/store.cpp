// store: reading, overriding, setting and writing the settings table.
//
// Index:
// [SECTION] Module state
// [SECTION] Small helpers (trimming, messages)
// [SECTION] Lookup index
// [SECTION] Values (parsing and formatting)
// [SECTION] Kept lines
// [SECTION] Defaults and environment overrides
// [SECTION] Loading
// [SECTION] Saving
// [SECTION] Lookups, getters and setters

#include "settings/store.h"

#include "app/durable_file.h"
#include "app/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace app {

namespace {

//--------------------------------------------------------------------------------------------------
// [SECTION] Module state
//--------------------------------------------------------------------------------------------------

constexpr int kMaxText = kSettingTextSize - 1;
constexpr int kMaxKeptLines = 256;
constexpr size_t kSectionSize = 64;  // a section name keeps at most 63 characters
constexpr size_t kMessageSize = 1408;
constexpr size_t kMaxTempPath = 1024;

// A line of the file the table cannot represent but a save must not lose: a key the table does
// not know (entry == nullptr), or a text too long for its entry.
struct KeptLine {
    char section[kSectionSize];
    char* line;  // heap copy of the trimmed line; nullptr once given up
    SettingEntry* entry;
};

SettingEntry* g_table = nullptr;
int g_count = 0;
// Lookups go through a small hash index of entry numbers (+1; 0 is an empty slot). Entries past
// kIndexedEntries are found by scanning, so any table size works.
constexpr int kIndexSlots = 1024;
constexpr int kIndexedEntries = kIndexSlots / 2;
int16_t g_index[kIndexSlots];
KeptLine* g_kept = nullptr;  // kMaxKeptLines slots, allocated when first needed
int g_kept_count = 0;
std::atomic<SettingsLogSink> g_sink{nullptr};
std::mutex g_mutex;

//--------------------------------------------------------------------------------------------------
// [SECTION] Small helpers (trimming, messages)
//--------------------------------------------------------------------------------------------------

// Trims a NUL-terminated text in place and returns its new start.
char* trim_in_place(char* s) {
    while (is_space_byte(*s)) ++s;
    size_t n = std::strlen(s);
    while (n > 0 && is_space_byte(s[n - 1])) s[--n] = '\0';
    return s;
}

__attribute__((format(printf, 1, 2))) void log_message(const char* format, ...) {
    SettingsLogSink sink = g_sink.load(std::memory_order_acquire);
    if (!sink) return;
    char message[kMessageSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    sink(message);
}

void copy_text(char* dest, std::string_view text) {
    size_t n = text.size() < size_t(kMaxText) ? text.size() : size_t(kMaxText);
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

int choice_count(const SettingEntry& e) {
    int n = 0;
    if (e.choices)
        while (e.choices[n]) ++n;
    return n;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Lookup index
//--------------------------------------------------------------------------------------------------

// Hash of both names with case folded, so that equal names always hash alike.
uint32_t name_hash(std::string_view section, std::string_view key) {
    uint32_t h = kFnv1aStart;
    for (char c : section) h = fnv1a_byte(h, uint8_t(ascii_lower(c)));
    h = fnv1a_byte(h, 0xffu);
    for (char c : key) h = fnv1a_byte(h, uint8_t(ascii_lower(c)));
    return h;
}

bool same_names(const SettingEntry& e, std::string_view section, std::string_view key) {
    return same_name(section, e.section) && same_name(key, e.key);
}

// Fills the open-addressing index with the first entry of each pair of names, in table order,
// so that a lookup through it finds what a scan from the top would find.
void index_names() {
    std::memset(g_index, 0, sizeof g_index);
    for (int i = 0; i < g_count && i < kIndexedEntries; ++i) {
        const SettingEntry& e = g_table[i];
        uint32_t slot = name_hash(e.section, e.key);
        for (;; ++slot) {
            int16_t& at = g_index[slot % kIndexSlots];
            if (at == 0) {
                at = int16_t(i + 1);
                break;
            }
            if (same_names(g_table[at - 1], e.section, e.key)) break;  // the earlier one wins
        }
    }
}

// First entry with both names equal apart from case: through the index, then by scanning the
// entries past what the index holds.
SettingEntry* find_entry(std::string_view section, std::string_view key) {
    for (uint32_t slot = name_hash(section, key);; ++slot) {
        const int16_t at = g_index[slot % kIndexSlots];
        if (at == 0) break;
        if (same_names(g_table[at - 1], section, key)) return &g_table[at - 1];
    }
    for (int i = kIndexedEntries; i < g_count; ++i)
        if (same_names(g_table[i], section, key)) return &g_table[i];
    return nullptr;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Values (parsing and formatting)
//--------------------------------------------------------------------------------------------------

bool parse_bool(const char* text, int32_t* out) {
    static const char* const kTrue[] = {"true", "yes", "on", "1"};
    static const char* const kFalse[] = {"false", "no", "off", "0"};
    for (const char* word : kTrue)
        if (same_name(text, word)) return *out = 1, true;
    for (const char* word : kFalse)
        if (same_name(text, word)) return *out = 0, true;
    return false;
}

// Base-10 with optional leading white space and sign; nothing may follow. Out of range clamps.
bool parse_int(const SettingEntry& e, const char* text, int32_t* out) {
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0') return false;
    if (v < e.minimum) v = e.minimum;
    if (v > e.maximum) v = e.maximum;
    *out = static_cast<int32_t>(v);
    return true;
}

bool parse_choice(const SettingEntry& e, const char* text, int32_t* out) {
    for (int i = 0; e.choices && e.choices[i]; ++i)
        if (same_name(text, e.choices[i])) return *out = i, true;
    return false;
}

// Parses a text as a value of a Bool, Int or Choice entry.
bool parse_number(const SettingEntry& e, const char* text, int32_t* out) {
    switch (e.type) {
    case SettingType::Bool: return parse_bool(text, out);
    case SettingType::Int: return parse_int(e, text, out);
    case SettingType::Choice: return parse_choice(e, text, out);
    case SettingType::Text: break;
    }
    return false;
}

// settings_format_value without the lock (the caller holds it for Text entries).
const char* format_value_unlocked(const SettingEntry& e, int32_t value, char* buffer, size_t size) {
    switch (e.type) {
    case SettingType::Bool: std::snprintf(buffer, size, "%s", value ? "true" : "false"); break;
    case SettingType::Int: std::snprintf(buffer, size, "%d", int(value)); break;
    case SettingType::Choice:
        std::snprintf(buffer, size, "%s", value >= 0 && value < choice_count(e) ? e.choices[value] : "");
        break;
    case SettingType::Text: std::snprintf(buffer, size, "%s", e.stored_text); break;
    }
    return buffer;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Kept lines
//--------------------------------------------------------------------------------------------------

void free_kept_lines() {
    for (int i = 0; i < g_kept_count; ++i) {
        std::free(g_kept[i].line);
        g_kept[i].line = nullptr;
    }
    g_kept_count = 0;
}

// Gives up the kept lines of one entry; their slots stay empty until the next load.
void free_kept_lines_of(const SettingEntry* entry) {
    for (int i = 0; i < g_kept_count; ++i) {
        if (g_kept[i].entry != entry || !g_kept[i].line) continue;
        std::free(g_kept[i].line);
        g_kept[i].line = nullptr;
    }
}

// Keeps a copy of `line` under `section`; silently drops it when all slots are used.
void keep_line(const char* section, std::string_view line, SettingEntry* entry) {
    if (!g_kept) g_kept = static_cast<KeptLine*>(std::calloc(kMaxKeptLines, sizeof(KeptLine)));
    if (!g_kept || g_kept_count >= kMaxKeptLines) return;
    char* copy = static_cast<char*>(std::malloc(line.size() + 1));
    if (!copy) return;
    std::memcpy(copy, line.data(), line.size());
    copy[line.size()] = '\0';
    KeptLine& k = g_kept[g_kept_count++];
    std::snprintf(k.section, sizeof k.section, "%s", section);
    k.line = copy;
    k.entry = entry;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Defaults and environment overrides
//--------------------------------------------------------------------------------------------------

// The entry's default on the stored side, as if the file had never set it.
void set_default(SettingEntry& e) {
    e.stored_value.store(e.default_value, std::memory_order_relaxed);
    copy_text(e.stored_text, e.default_text ? e.default_text : "");
    e.source.store(SettingSource::Default, std::memory_order_relaxed);
}

void reset_to_defaults() {
    for (int i = 0; i < g_count; ++i) set_default(g_table[i]);
}

// Effective = stored, then a set, non-empty variable named by the entry replaces the effective
// side only, so the override never reaches the file.
void apply_environment() {
    for (int i = 0; i < g_count; ++i) {
        SettingEntry& e = g_table[i];
        e.effective_value.store(e.stored_value.load(std::memory_order_relaxed), std::memory_order_relaxed);
        std::memcpy(e.effective_text, e.stored_text, sizeof e.effective_text);
        if (e.source.load(std::memory_order_relaxed) == SettingSource::Environment)
            e.source.store(SettingSource::Default, std::memory_order_relaxed);
        const char* value = e.env_name ? std::getenv(e.env_name) : nullptr;
        if (!value || !*value) continue;
        int32_t parsed = 0;
        if (e.type == SettingType::Text) {
            size_t length = std::strlen(value);
            if (length > size_t(kMaxText)) {
                log_message("settings: %s is %u characters, more than the %d %s.%s holds; ignored", e.env_name,
                            unsigned(length), kMaxText, e.section, e.key);
                continue;
            }
            copy_text(e.effective_text, value);
        } else if (parse_number(e, value, &parsed)) {
            e.effective_value.store(parsed, std::memory_order_relaxed);
        } else {
            log_message("settings: %s=%s is not a valid value for %s.%s; ignored", e.env_name, value, e.section, e.key);
            continue;
        }
        e.source.store(SettingSource::Environment, std::memory_order_relaxed);
    }
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Loading
//--------------------------------------------------------------------------------------------------

// One line of the file, grown by doubling from 256 bytes; always NUL-terminated.
struct LineBuffer {
    char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    ~LineBuffer() { std::free(data); }
    bool append(const char* bytes, size_t n) {
        if (size + n + 1 > capacity) {
            size_t wanted = capacity ? capacity : 256;
            while (wanted < size + n + 1) {
                if (wanted > SIZE_MAX / 2) return false;
                wanted *= 2;
            }
            char* grown = static_cast<char*>(std::realloc(data, wanted));
            if (!grown) return false;
            data = grown;
            capacity = wanted;
        }
        std::memcpy(data + size, bytes, n);
        size += n;
        data[size] = '\0';
        return true;
    }
};

// "[name]" (anything after the first ']' ignored) makes `name` the current section.
void read_section_header(char* line, char* section) {
    char* close = std::strchr(line, ']');
    if (!close) return;
    std::string_view name = trim(std::string_view(line + 1, size_t(close - line - 1)));
    if (name.size() >= kSectionSize) name = name.substr(0, kSectionSize - 1);
    std::memcpy(section, name.data(), name.size());
    section[name.size()] = '\0';
}

// "key = value": the value runs to the end of the line, '=' and ';' included.
void read_assignment(char* line, const char* section, int* count) {
    char* equals = std::strchr(line, '=');
    if (!equals) return;
    std::string_view whole(line);
    std::string_view key = trim(std::string_view(line, size_t(equals - line)));
    char* value = equals + 1;
    while (is_space_byte(*value)) ++value;  // the line is trimmed, so the value ends where it does

    SettingEntry* e = find_entry(section, key);
    if (!e) {
        keep_line(section, whole, nullptr);
        return;
    }
    const int key_len = int(key.size());
    int32_t parsed = 0;
    if (e->type == SettingType::Text) {
        size_t length = std::strlen(value);
        if (length > size_t(kMaxText)) {
            log_message(
                "settings: [%s] %.*s is %u characters, more than the %d it holds; using the "
                "default \"%s\" (the file keeps the text until the setting is changed)",
                section, key_len, key.data(), unsigned(length), kMaxText, e->default_text ? e->default_text : "");
            free_kept_lines_of(e);
            keep_line(section, whole, e);
            set_default(*e);
            return;
        }
        copy_text(e->stored_text, value);
    } else if (parse_number(*e, value, &parsed)) {
        e->stored_value.store(parsed, std::memory_order_relaxed);
    } else {
        log_message("settings: [%s] %.*s = %s is not valid; using the default", section, key_len, key.data(), value);
        set_default(*e);
        return;
    }
    free_kept_lines_of(e);
    e->source.store(SettingSource::Set, std::memory_order_relaxed);
    ++*count;
}

void read_line(char* raw, char* section, int* count) {
    char* line = trim_in_place(raw);
    if (std::strncmp(line, "\xEF\xBB\xBF", 3) == 0) line = trim_in_place(line + 3);
    if (*line == '\0' || *line == ';' || *line == '#') return;  // comments are regenerated
    if (*line == '[')
        read_section_header(line, section);
    else
        read_assignment(line, section, count);
}

enum class ReadEnd { Done, Failed, OutOfMemory };

// Feeds every line of `fd` to read_line. A last line without line feed still counts.
ReadEnd read_lines(int fd, int* count) {
    char section[kSectionSize] = "";
    LineBuffer line;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadEnd::Failed;
        }
        if (n == 0) break;
        const char* p = chunk;
        const char* end = chunk + n;
        while (p < end) {
            const char* newline = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            const char* stop = newline ? newline : end;
            if (!line.append(p, size_t(stop - p))) return ReadEnd::OutOfMemory;
            if (!newline) break;
            if (line.data) read_line(line.data, section, count);
            line.size = 0;
            p = newline + 1;
        }
    }
    if (line.size > 0) read_line(line.data, section, count);
    return ReadEnd::Done;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Saving
//--------------------------------------------------------------------------------------------------

bool is_table_section(const char* section) {
    for (int i = 0; i < g_count; ++i)
        if (same_name(section, g_table[i].section)) return true;
    return false;
}

// True when no entry before `index` names the same section.
bool first_of_section(int index) {
    for (int i = 0; i < index; ++i)
        if (same_name(g_table[i].section, g_table[index].section)) return false;
    return true;
}

void append_format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append_format(std::string& out, const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    if (size_t(n) < sizeof small) {
        out.append(small, size_t(n));
        return;
    }
    size_t at = out.size();
    out.resize(at + size_t(n) + 1);
    va_start(args, format);
    std::vsnprintf(out.data() + at, size_t(n) + 1, format, args);
    va_end(args);
    out.resize(at + size_t(n));
}

const KeptLine* kept_line_of(const SettingEntry* e) {
    for (int i = 0; i < g_kept_count; ++i)
        if (g_kept[i].entry == e && g_kept[i].line) return &g_kept[i];
    return nullptr;
}

void write_entry(std::string& out, const SettingEntry& e) {
    if (e.help) append_format(out, "; %s\n", e.help);
    if (e.type == SettingType::Choice) {
        out += "; one of:";
        for (int i = 0; e.choices && e.choices[i]; ++i) append_format(out, " %s", e.choices[i]);
        out += '\n';
    }
    if (e.type == SettingType::Int) append_format(out, "; %d to %d\n", int(e.minimum), int(e.maximum));
    if (e.next_start) out += "; takes effect at the next start\n";
    if (const KeptLine* kept = kept_line_of(&e)) {
        out += kept->line;
        out += '\n';
        return;
    }
    char value[kSettingTextSize];
    format_value_unlocked(e, e.stored_value.load(std::memory_order_relaxed), value, sizeof value);
    append_format(out, "%s = %s\n", e.key, value);
}

// Kept lines without entry whose section matches `section`, in the order read.
void write_unknown_lines(std::string& out, const char* section) {
    for (int i = 0; i < g_kept_count; ++i) {
        const KeptLine& k = g_kept[i];
        if (k.entry || !k.line || !same_name(k.section, section)) continue;
        out += k.line;
        out += '\n';
    }
}

// Unknown sections come last, each once, in the order of their first kept line.
void write_unknown_sections(std::string& out) {
    for (int i = 0; i < g_kept_count; ++i) {
        const KeptLine& k = g_kept[i];
        if (k.entry || !k.line || is_table_section(k.section)) continue;
        bool seen = false;
        for (int j = 0; j < i && !seen; ++j)
            seen = !g_kept[j].entry && g_kept[j].line && same_name(g_kept[j].section, k.section);
        if (seen) continue;
        append_format(out, "\n[%s]\n", k.section);
        write_unknown_lines(out, k.section);
    }
}

// The whole file, in the layout the game reads. Caller holds the mutex.
std::string format_file() {
    std::string out;
    out.reserve(32768);
    bool first = true;
    for (int i = 0; i < g_count; ++i) {
        if (!first_of_section(i)) continue;
        const char* section = g_table[i].section;
        append_format(out, "%s[%s]\n", first ? "" : "\n", section);
        first = false;
        for (int j = i; j < g_count; ++j)
            if (same_name(g_table[j].section, section)) write_entry(out, g_table[j]);
        write_unknown_lines(out, section);
    }
    write_unknown_sections(out);
    return out;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Lookups, getters and setters
//--------------------------------------------------------------------------------------------------

// Stores a validated number; the effective side follows unless an override holds it.
int store_value(SettingEntry& e, int32_t value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    int32_t old = e.stored_value.load(std::memory_order_relaxed);
    e.stored_value.store(value, std::memory_order_relaxed);
    if (e.source.load(std::memory_order_relaxed) != SettingSource::Environment) {
        e.effective_value.store(value, std::memory_order_relaxed);
        e.source.store(SettingSource::Set, std::memory_order_relaxed);
    }
    return old != value ? 1 : 0;
}

// Validates a number for a non-Text entry: Int clamps, Bool becomes 0/1, Choice must be an index.
bool validate_number(const SettingEntry& e, int32_t* value) {
    switch (e.type) {
    case SettingType::Int:
        if (*value < e.minimum) *value = e.minimum;
        if (*value > e.maximum) *value = e.maximum;
        return true;
    case SettingType::Choice: return uint32_t(*value) < uint32_t(choice_count(e));
    case SettingType::Bool: *value = *value ? 1 : 0; return true;
    case SettingType::Text: break;
    }
    return false;
}

}  // namespace

void settings_install(SettingEntry* table, int count) {
    free_kept_lines();
    g_table = table;
    g_count = table && count > 0 ? count : 0;
    index_names();
    reset_to_defaults();
    apply_environment();
}

int settings_load(const char* path, int* read_error) {
    reset_to_defaults();
    free_kept_lines();
    if (!path || !*path) {
        apply_environment();
        return 0;
    }
    int err = 0;
    int count = 0;
    int fd = open_regular_file(path);
    struct stat st {};
    if (fd < 0)
        err = errno == ENOTDIR ? ENOENT : errno;
    else if (::fstat(fd, &st) != 0)
        err = errno;
    else if (uint64_t(st.st_size) > kSettingsFileLimit)
        err = EFBIG;
    else if (read_lines(fd, &count) == ReadEnd::Failed)
        err = errno;
    if (fd >= 0) ::close(fd);
    if (err != 0) {  // a file that breaks off midway is not half-applied
        reset_to_defaults();
        free_kept_lines();
        count = err == ENOENT ? 0 : -1;
        if (count < 0 && read_error) *read_error = err;
    }
    apply_environment();
    return count;
}

int settings_save(const char* path) {
    if (!path || !*path) return -1;
    if (std::strlen(path) + 4 >= kMaxTempPath) return -1;
    // The lock covers the rename too, so two savers never share the ".tmp" sibling.
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string error;
    return write_file_durably(path, format_file(), ".tmp", error) ? 0 : -1;
}

SettingEntry* settings_find(const char* section, const char* key) {
    if (!section || !key) return nullptr;
    return find_entry(section, key);
}

int settings_count() { return g_count; }

SettingEntry* settings_entry_at(int index) { return index >= 0 && index < g_count ? &g_table[index] : nullptr; }

int32_t settings_get_int(const char* section, const char* key, int32_t fallback) {
    const SettingEntry* e = settings_find(section, key);
    return e ? e->effective_value.load(std::memory_order_relaxed) : fallback;
}

const char* settings_get_text(const char* section, const char* key, char* buffer, size_t size, const char* fallback) {
    const SettingEntry* e = settings_find(section, key);
    if (!e || !buffer || size == 0 || e->type != SettingType::Text) return fallback;
    std::lock_guard<std::mutex> lock(g_mutex);
    const size_t n = strnlen(e->effective_text, size - 1);
    std::memcpy(buffer, e->effective_text, n);
    buffer[n] = '\0';
    return buffer;
}

int settings_set_int(const char* section, const char* key, int32_t value) {
    SettingEntry* e = settings_find(section, key);
    if (!e || !validate_number(*e, &value)) return -1;
    return store_value(*e, value);
}

int settings_set_text(const char* section, const char* key, const char* text) {
    SettingEntry* e = settings_find(section, key);
    if (!e || !text) return -1;
    if (e->type != SettingType::Text) {
        int32_t value = 0;
        return parse_number(*e, text, &value) ? settings_set_int(section, key, value) : -1;
    }
    size_t length = std::strlen(text);
    if (length > size_t(kMaxText)) {
        log_message("settings: %s.%s cannot hold %u characters (at most %d); not changed", e->section, e->key,
                    unsigned(length), kMaxText);
        return -1;
    }
    char trimmed[kSettingTextSize];
    copy_text(trimmed, trim(std::string_view(text, length)));
    std::lock_guard<std::mutex> lock(g_mutex);
    free_kept_lines_of(e);  // the user's value replaces an oversize line from the file
    const bool changed = std::strcmp(e->stored_text, trimmed) != 0;
    std::memcpy(e->stored_text, trimmed, sizeof trimmed);
    if (e->source.load(std::memory_order_relaxed) != SettingSource::Environment) {
        std::memcpy(e->effective_text, trimmed, sizeof trimmed);
        e->source.store(SettingSource::Set, std::memory_order_relaxed);
    }
    return changed ? 1 : 0;
}

int settings_reset(const char* section, const char* key) {
    SettingEntry* e = settings_find(section, key);
    if (!e) return -1;
    if (e->type == SettingType::Text) return settings_set_text(section, key, e->default_text ? e->default_text : "");
    int32_t value = e->default_value;
    if (!validate_number(*e, &value)) return -1;
    return store_value(*e, value);
}

const char* settings_format_value(const SettingEntry* entry, int32_t value, char* buffer, size_t size) {
    if (!buffer || size == 0) return "";
    if (!entry) {
        buffer[0] = '\0';
        return buffer;
    }
    if (entry->type != SettingType::Text) return format_value_unlocked(*entry, value, buffer, size);
    std::lock_guard<std::mutex> lock(g_mutex);
    return format_value_unlocked(*entry, value, buffer, size);
}

void settings_set_log_sink(SettingsLogSink sink) { g_sink.store(sink, std::memory_order_release); }

}  // namespace app
