#include "mods/manifests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <unordered_map>

#include "app/text.h"

namespace app {

//--------------------------------------------------------------------------------------------------
// [SECTION] Reading a pack file line by line
//--------------------------------------------------------------------------------------------------
//
// Pack files come from anywhere: a manifest may be a single line of 50 MB, binary, or not a file
// at all. Lines are read through a fixed buffer, so a line longer than the reader's limit is
// reported as such after at most `limit` + 1 bytes of it were looked at, and never held whole.

namespace {

constexpr size_t kHeaderLineLimit = 2048;
constexpr int kHeaderMaxLines = 128;
constexpr int kTextureMaxLines = 131072;
constexpr size_t kLanguageNameMax = 96;
constexpr size_t kBuilderJsonMax = 4096;
constexpr size_t kHeaderBuffer = 8 * 1024;     // headers are short; most packs fit at once
constexpr size_t kTextureBuffer = 256 * 1024;  // texture lists run to megabytes

class LineReader {
public:
    // `capacity` is the read buffer's size; it is raised to hold two lines of the limit.
    LineReader(size_t limit, size_t capacity)
        : limit_(limit), capacity_(std::max(capacity, 2 * limit + 2)), buffer_(new char[capacity_]) {}
    ~LineReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Opens a regular file (following links). Anything else, a FIFO or device included, counts as
    // a file that cannot be opened, so reading never blocks or runs on without end.
    bool open(const fs::path& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) return false;
        struct stat st;
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            return false;
        }
        return true;
    }

    // The next line without its '\n'; false at the end of the file. A line longer than the limit
    // comes back empty with `overlong` set; the next call resumes after that line's end.
    bool next(std::string_view& line, bool& overlong) {
        overlong = false;
        if (skipping_ && !skip_rest_of_line()) return false;
        for (;;) {
            const char* start = buffer_.get() + begin_;
            size_t held = end_ - begin_;
            if (const void* nl = std::memchr(start, '\n', held)) {
                size_t length = size_t(static_cast<const char*>(nl) - start);
                begin_ += length + 1;
                if (length > limit_) {
                    overlong = true;
                    line = {};
                } else {
                    line = std::string_view(start, length);
                }
                return true;
            }
            if (held > limit_) {
                overlong = true;
                line = {};
                skipping_ = true;
                begin_ = end_ = 0;
                return true;
            }
            if (eof_) {
                if (held == 0) return false;
                begin_ = end_;
                line = std::string_view(start, held);
                return true;
            }
            fill();
        }
    }

private:
    // Moves what is held to the front and reads more; sets eof_ at the end or on a read error.
    void fill() {
        if (begin_ > 0) {
            std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        while (!eof_ && end_ < capacity_) {
            ssize_t n = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                eof_ = true;
                break;
            }
            end_ += size_t(n);
            if (end_ - begin_ > limit_) break;  // enough to decide about the current line
        }
    }

    // Drops bytes up to and including the next '\n'; false when the file ends first.
    bool skip_rest_of_line() {
        for (;;) {
            const char* start = buffer_.get() + begin_;
            if (const void* nl = std::memchr(start, '\n', end_ - begin_)) {
                begin_ += size_t(static_cast<const char*>(nl) - start) + 1;
                skipping_ = false;
                return true;
            }
            begin_ = end_ = 0;
            if (eof_) return false;
            fill();
        }
    }

    size_t limit_;
    size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    int fd_ = -1;
    bool eof_ = false;
    bool skipping_ = false;
};

// One line of a pack INI file, after the common rules: sections are the whole trimmed line,
// assignments split at the first '='; everything else is of no interest.
struct IniLine {
    enum Kind { other, header, assignment } kind = other;
    std::string_view name;  // a header's whole trimmed line
    std::string_view key;
    std::string_view value;
};

IniLine parse_ini_line(std::string_view raw, bool header_reader) {
    if (header_reader && raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
    std::string_view line = trim(raw, kBlankChars);
    IniLine out;
    if (line.empty()) return out;
    if (line.front() == '[') {
        out.kind = IniLine::header;
        out.name = line;
        return out;
    }
    if (header_reader && (line.front() == '#' || line.front() == ';')) return out;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return out;
    out.kind = IniLine::assignment;
    out.key = trim(line.substr(0, eq), kBlankChars);
    out.value = trim(line.substr(eq + 1), kBlankChars);
    return out;
}

bool marker_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

//--------------------------------------------------------------------------------------------------
// [SECTION] Folder names and kinds
//--------------------------------------------------------------------------------------------------

bool valid_pack_folder_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                  c == '_';
        if (!ok) return false;
    }
    return true;
}

PackKind pack_kind(const fs::path& folder) {
    if (marker_exists(folder / "fighters.json")) return PackKind::fighter;
    if (marker_exists(folder / "language.ini")) return PackKind::language;
    return PackKind::texture;
}

void examine_pack(const fs::path& mods, PackEntry& entry, std::string_view language_pack) {
    if (!valid_pack_folder_name(entry.folder)) {
        entry.problem = pack_invalid_name;
        return;
    }
    fs::path folder = mods / entry.folder;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        entry.problem = pack_not_installed;
        return;
    }
    switch (pack_kind(folder)) {
    case PackKind::fighter:
        entry.fighter = true;
        entry.enabled = false;
        break;
    case PackKind::language:
        entry.language = true;
        entry.enabled = entry.folder == language_pack;
        entry.problem = check_language_header(folder, entry.name);
        if (entry.problem.empty() && marker_exists(folder / "manifest.ini")) {
            std::string images = check_manifest_header(folder);
            if (!images.empty()) entry.problem = language_images_prefix + images;
        }
        break;
    case PackKind::texture: entry.problem = check_manifest_header(folder); break;
    }
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Header checks
//--------------------------------------------------------------------------------------------------

std::string check_manifest_header(const fs::path& folder) {
    LineReader reader(kHeaderLineLimit, kHeaderBuffer);
    if (!reader.open(folder / "manifest.ini")) return manifest_missing;
    bool schema_ok = false;
    std::string_view section;
    std::string_view raw;
    bool overlong = false;
    for (int n = 0; n < kHeaderMaxLines && reader.next(raw, overlong); ++n) {
        if (overlong) return manifest_line_too_long;
        IniLine line = parse_ini_line(raw, true);
        if (line.kind == IniLine::header) {
            if (schema_ok && line.name != "[pack]") return {};
            section = line.name == "[pack]" ? "[pack]" : "";
        } else if (line.kind == IniLine::assignment && section == "[pack]" && line.key == "schema") {
            schema_ok = line.value == "1";
        }
    }
    return schema_ok ? std::string() : manifest_bad_schema;
}

std::string check_language_header(const fs::path& folder, std::string& display_name) {
    LineReader reader(kHeaderLineLimit, kHeaderBuffer);
    if (!reader.open(folder / "language.ini")) return language_missing;
    bool schema_ok = false;
    bool in_language = false;
    std::string_view raw;
    bool overlong = false;
    for (int n = 0; n < kHeaderMaxLines && reader.next(raw, overlong); ++n) {
        if (overlong) return language_line_too_long;
        IniLine line = parse_ini_line(raw, true);
        if (line.kind == IniLine::header) {
            if (in_language) break;  // only the first [language] section counts
            in_language = line.name == "[language]";
        } else if (line.kind == IniLine::assignment && in_language) {
            if (line.key == "schema") schema_ok = line.value == "1";
            if (line.key == "name") display_name = std::string(line.value.substr(0, kLanguageNameMax));
        }
    }
    return schema_ok ? std::string() : language_bad_schema;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Texture keys
//--------------------------------------------------------------------------------------------------

void visit_texture_keys(const fs::path& folder, const std::function<bool(const TextureKey&)>& visit) {
    LineReader reader(kHeaderLineLimit, kTextureBuffer);
    if (!reader.open(folder / "manifest.ini")) return;
    bool in_textures = false;
    std::string_view raw;
    bool overlong = false;
    for (int n = 0; n < kTextureMaxLines && reader.next(raw, overlong); ++n) {
        if (overlong) break;
        IniLine line = parse_ini_line(raw, false);
        if (line.kind == IniLine::header) {
            in_textures = line.name == "[textures]";
        } else if (line.kind == IniLine::assignment && in_textures) {
            std::optional<TextureKey> key = parse_texture_key(line.key);
            if (key && !visit(*key)) break;
        }
    }
}

std::vector<TextureKey> read_texture_keys(const fs::path& folder) {
    TextureKeyMap seen(4096);
    visit_texture_keys(folder, [&](const TextureKey& key) {
        bool inserted = false;
        seen.insert(key, 0, inserted);
        return seen.size() < kTextureKeysMax;
    });
    return seen.keys();
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Generated components and groups
//--------------------------------------------------------------------------------------------------

namespace {

// The first png_mips inside [pack] of folder/manifest.ini, looked for in its first 128 lines.
// Lines too long to be held are passed over.
std::string first_png_mips(const fs::path& folder) {
    LineReader reader(kHeaderLineLimit, kHeaderBuffer);
    if (!reader.open(folder / "manifest.ini")) return {};
    bool in_pack = false;
    std::string_view raw;
    bool overlong = false;
    for (int n = 0; n < kHeaderMaxLines && reader.next(raw, overlong); ++n) {
        if (overlong) continue;
        IniLine line = parse_ini_line(raw, true);
        if (line.kind == IniLine::header)
            in_pack = line.name == "[pack]";
        else if (line.kind == IniLine::assignment && in_pack && line.key == "png_mips")
            return std::string(line.value);
    }
    return {};
}

// Reads builder.json when it holds at most kBuilderJsonMax bytes.
bool read_builder_json(const fs::path& path, std::string& contents) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    contents.assign(kBuilderJsonMax + 1, '\0');
    size_t got = 0;
    while (ok && got < contents.size()) {
        ssize_t n = ::read(fd, contents.data() + got, contents.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    contents.resize(got);
    return ok && got <= kBuilderJsonMax;
}

const std::regex& builder_pattern() {
    static const std::regex pattern(
        R"re(\{\s*"schema"\s*:\s*1\s*,\s*"product"\s*:\s*"TarvoFaithfulHD"\s*,\s*"recipe_id"\s*:\s*"([0-9a-f]{64})"\s*,\s*"png_mips"\s*:\s*"(opacity|channels)"\s*\}\s*)re",
        std::regex::ECMAScript);
    return pattern;
}

constexpr std::string_view kGeneratedFolderPrefix = "faithful-hd-";

}  // namespace

std::string generated_recipe_id(const fs::path& mods, const PackEntry& entry) {
    // The folder must be named after the recipe, so anything else is passed over unopened.
    if (!entry.problem.empty() || !entry.folder.starts_with(kGeneratedFolderPrefix)) return {};
    fs::path folder = mods / entry.folder;
    std::string json;
    if (!read_builder_json(folder / "builder.json", json)) return {};
    std::smatch match;
    try {
        if (!std::regex_match(json, match, builder_pattern())) return {};
    } catch (const std::regex_error&) {
        return {};
    }
    std::string recipe = match[1].str();
    std::string kind = match[2].str();
    if (entry.folder != std::string(kGeneratedFolderPrefix) + recipe.substr(0, 12) + "-" + kind) return {};
    if (first_png_mips(folder) != kind) return {};
    return recipe;
}

const char* generated_component_label(std::string_view folder) {
    return folder.find("-opacity") != std::string_view::npos ? " (transparency)" : " (material channels)";
}

std::vector<PackGroup> group_packs(const fs::path& mods, const std::vector<PackEntry>& entries) {
    std::vector<PackGroup> groups;
    std::unordered_map<std::string, size_t> generated;  // recipe id -> group index
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string recipe = generated_recipe_id(mods, entries[i]);
        if (recipe.empty()) {
            groups.push_back({entries[i].folder, entries[i].folder, {i}, false});
            continue;
        }
        auto [it, fresh] = generated.try_emplace(recipe, groups.size());
        if (fresh) groups.push_back({generated_group_key_prefix + recipe, generated_group_title, {}, true});
        groups[it->second].members.push_back(i);
    }
    return groups;
}

}  // namespace app
