/*
 * Reads the files the mod helper leaves behind, using two layers of rules. read_helper_bytes
 * applies the file rules, and scan_helper_ini applies the line rules and reports each section and
 * assignment to callbacks. parse_helper_ini builds a map from those callbacks. parse_helper_view
 * instead records parts, sorts them by name so that same-named sections merge, and turns each
 * section into an InstalledMod, a CatalogueEntry or the manager fields. progress_view derives a
 * fraction and size suffix for the status line, valid_mod_page checks catalogue pages against the
 * cached community_page(), and the fighter notice is read and then renamed once shown.
 */
#include "mods/helper_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "app/locations.h"
#include "mods/manifests.h"

namespace app {

//--------------------------------------------------------------------------------------------------
// [SECTION] The INI reader
//--------------------------------------------------------------------------------------------------

namespace {

// The line rules, as a walk: on_section(name) for every section line and on_key(key, value) for
// every assignment, in file order. False when a line is too long (the caller drops everything).
template <typename OnSection, typename OnKey>
bool scan_helper_ini(std::string_view bytes, OnSection on_section, OnKey on_key) {
    // Every line counts toward kHelperIniMaxLines, including sections and ignored lines; input
    // past that count is dropped silently and the scan still returns true.
    size_t lines = 0;
    for (size_t start = 0; start < bytes.size() && lines < kHelperIniMaxLines; ++lines) {
        size_t end = bytes.find('\n', start);
        // A last line without '\n' is still scanned; a final '\n' adds no empty line, because
        // start then equals the size and the loop stops.
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = bytes.substr(start, end - start);
        start = end + 1;
        // Callbacks may already have run when this fails, so each caller discards whatever it
        // built so far.
        if (line.size() > kHelperIniMaxLine) return false;
        // Nothing is trimmed, so "[a] " or "[a]\r" is not a section, and without an '=' it is
        // ignored.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            on_section(line.substr(1, line.size() - 2));
            continue;
        }
        const size_t eq = line.find('=');
        // The split is at the first '=': "a=b=c" gives key "a" and value "b=c", and "=x" gives an
        // empty key.
        if (eq != std::string_view::npos) on_key(line.substr(0, eq), line.substr(eq + 1));
    }
    return true;
}

// The bytes of a file under the file rules; false when refused.
bool read_helper_bytes(const fs::path& path, std::string& bytes) {
    // O_NOFOLLOW refuses a link as the last component; O_NONBLOCK keeps a FIFO from blocking the
    // open, and the type check below refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    // The size is checked before allocating, so the buffer never exceeds kHelperIniMaxBytes.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uintmax_t(st.st_size) > kHelperIniMaxBytes) {
        ::close(fd);
        return false;
    }
    bytes.assign(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        // EINTR is retried; any other error or end of file stops the loop, and the bytes read so
        // far are kept.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    bytes.resize(got);  // a file that shrank while read gives what was there
    return true;
}

}  // namespace

HelperIni parse_helper_ini(std::string_view bytes) {
    HelperIni ini;
    // Pointers to std::map values stay valid across later insertions, so this can point into ini
    // while sections are added.
    std::map<std::string, std::string>* section = nullptr;
    const bool whole = scan_helper_ini(
        bytes, [&](std::string_view name) { section = &ini[std::string(name)]; },
        [&](std::string_view key, std::string_view value) {
            // The "" section is created only when a key appears before any section line.
            if (!section) section = &ini[std::string()];
            (*section)[std::string(key)] = std::string(value);
        });
    // An overlong line throws away the partly filled map.
    if (!whole) return {};
    return ini;
}

HelperIni read_helper_ini(const fs::path& path) {
    std::string bytes;
    if (!read_helper_bytes(path, bytes)) return {};
    return parse_helper_ini(bytes);
}

HelperView read_helper_view(const fs::path& path) {
    std::string bytes;
    if (!read_helper_bytes(path, bytes)) return {};
    return parse_helper_view(bytes);
}

const std::string& ini_value(const HelperIni& ini, const std::string& section, const std::string& key) {
    // Missing entries return this static string, so the reference outlives the call; found values
    // live as long as ini does.
    static const std::string empty;
    const auto s = ini.find(section);
    if (s == ini.end()) return empty;
    const auto k = s->second.find(key);
    return k == s->second.end() ? empty : k->second;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] view.ini
//--------------------------------------------------------------------------------------------------

namespace {

// substr clamps to the text's length, so a text shorter than head simply compares unequal.
bool starts_with(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

bool segment_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

template <typename T>
T unsigned_value(std::string_view value) {
    // Twenty digits is the most an unsigned long long can hold; longer input is refused before
    // parsing.
    if (value.empty() || value.size() > 20) return 0;
    unsigned long long n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return 0;
        const unsigned long long next = n * 10 + unsigned(c - '0');
        // A result that wrapped on the multiply and add no longer divides back to n, so overflow
        // yields 0.
        if (next / 10 != n) return 0;
        n = next;
    }
    // T(~T(0)) is the largest T. Every failure gives 0, so a rejected value reads the same as "0";
    // "4294967296" gives 0 for a 32-bit unsigned.
    return n > static_cast<unsigned long long>(T(~T(0))) ? 0 : T(n);
}

// The keys of one view.ini section as read; the last assignment of each wins.
struct ViewKeys {
    // These views point into the bytes given to parse_helper_view and are copied to strings by
    // installed_mod_of and catalogue_entry_of.
    std::string_view folder, name, version, rollback, category, enabled, fighters, id, authors, description, installed,
        latest, load_after, channel, page, bytes, compatible, revoked, update, message, catalogue;
};

struct ViewKey {
    std::string_view key;
    std::string_view ViewKeys::*field;
};

const ViewKey kViewKeys[] = {
    {"folder", &ViewKeys::folder},
    {"name", &ViewKeys::name},
    {"version", &ViewKeys::version},
    {"rollback", &ViewKeys::rollback},
    {"category", &ViewKeys::category},
    {"enabled", &ViewKeys::enabled},
    {"fighters", &ViewKeys::fighters},
    {"id", &ViewKeys::id},
    {"authors", &ViewKeys::authors},
    {"description", &ViewKeys::description},
    {"installed", &ViewKeys::installed},
    {"latest", &ViewKeys::latest},
    {"load_after", &ViewKeys::load_after},
    {"channel", &ViewKeys::channel},
    {"page", &ViewKeys::page},
    {"bytes", &ViewKeys::bytes},
    {"compatible", &ViewKeys::compatible},
    {"revoked", &ViewKeys::revoked},
    {"update", &ViewKeys::update},
    {"message", &ViewKeys::message},
    {"catalogue", &ViewKeys::catalogue},
};

// Keys match exactly and case-sensitively; unknown keys are ignored, and a later call overwrites
// an earlier one.
void set_view_key(ViewKeys& keys, std::string_view key, std::string_view value) {
    for (const ViewKey& k : kViewKeys) {
        if (k.key != key) continue;
        keys.*k.field = value;
        return;
    }
}

InstalledMod installed_mod_of(const ViewKeys& k) {
    InstalledMod mod;
    mod.folder = k.folder;
    mod.name = k.name;
    mod.version = k.version;
    // Only the exact text "1" is true; "true" or "01" gives false.
    mod.rollback = k.rollback == "1";
    mod.category = k.category;
    mod.enabled = k.enabled == "1";
    mod.fighters = unsigned_value<unsigned>(k.fighters);
    return mod;
}

CatalogueEntry catalogue_entry_of(const ViewKeys& k) {
    CatalogueEntry entry;
    entry.id = k.id;
    entry.name = k.name;
    entry.authors = k.authors;
    entry.description = k.description;
    entry.installed = k.installed;
    entry.latest = k.latest;
    entry.load_after = k.load_after;
    entry.channel = k.channel;
    entry.category = k.category;
    // An invalid page leaves entry.page empty rather than refusing the entry.
    if (valid_mod_page(k.page)) entry.page = k.page;
    entry.bytes = unsigned_value<uint64_t>(k.bytes);
    entry.compatible = k.compatible == "1";
    entry.revoked = k.revoked == "1";
    entry.update = k.update == "1";
    return entry;
}

void add_view_section(HelperView& view, std::string_view section, const ViewKeys& k) {
    // A section whose folder (or, below, id) fails valid_pack_folder_name is dropped whole.
    if (starts_with(section, "installed.")) {
        if (valid_pack_folder_name(k.folder)) view.installed.push_back(installed_mod_of(k));
    } else if (starts_with(section, "catalogue.")) {
        if (valid_pack_folder_name(k.id)) view.catalogue.push_back(catalogue_entry_of(k));
    } else if (section == "manager") {
        // Several [manager] sections merge before this runs, so the last message and catalogue
        // values win.
        view.message = k.message;
        view.catalogue_state = k.catalogue;
    }
}

}  // namespace

HelperView parse_helper_view(std::string_view bytes) {
    // Every section line opens a part that owns the assignments after it (a part before any
    // section line is named ""). Parts are ordered by name, byte-wise; parts of the same name
    // merge, in file order, so a later line wins.
    struct Part {
        std::string_view name;
        // Indices into lines; last is set when the next section starts, or after the scan.
        size_t first = 0, last = 0;  // assignment lines [first, last)
    };
    std::vector<Part> parts;
    std::vector<std::pair<std::string_view, std::string_view>> lines;
    const bool whole = scan_helper_ini(
        bytes,
        [&](std::string_view name) {
            if (!parts.empty()) parts.back().last = lines.size();
            parts.push_back({name, lines.size(), lines.size()});
        },
        [&](std::string_view key, std::string_view value) {
            // An empty view equals "", so the unnamed part sorts first.
            if (parts.empty()) parts.push_back({std::string_view(), 0, 0});
            lines.emplace_back(key, value);
        });
    HelperView view;
    // An overlong line gives an empty view, even though parts were collected.
    if (!whole) return view;
    if (!parts.empty()) parts.back().last = lines.size();
    // A stable sort keeps same-named parts in file order, so replaying them lets later lines win.
    // For [catalogue.b] name=x, [catalogue.a], [catalogue.b] name=y, the catalogue becomes a, then
    // b with name y: order by name, not by file position.
    std::stable_sort(parts.begin(), parts.end(), [](const Part& x, const Part& y) { return x.name < y.name; });

    for (size_t p = 0; p < parts.size();) {
        const std::string_view section = parts[p].name;
        ViewKeys keys;
        // This inner loop consumes every part of the current name, which moves p on to the next
        // name.
        for (; p < parts.size() && parts[p].name == section; ++p)
            for (size_t l = parts[p].first; l < parts[p].last; ++l) set_view_key(keys, lines[l].first, lines[l].second);
        add_view_section(view, section, keys);
    }
    return view;
}

std::string community_page_for(std::string_view site_override) {
    // An empty override selects the built-in site; trailing slashes are stripped, so "S//" becomes
    // "S/c/ID/".
    std::string site(site_override.empty() ? std::string_view(TARVO_COMMUNITY_SITE) : site_override);
    while (!site.empty() && site.back() == '/') site.pop_back();
    return site + "/c/" TARVO_COMMUNITY_ID "/";
}

const char* community_page() {
    // The environment is read once, on the first call; later changes have no effect, and the
    // pointer stays valid for the program's life.
    static const std::string page = community_page_for(env_value("TARVO_MODS_SITE"));
    return page.c_str();
}

bool valid_mod_page(std::string_view page) {
    const std::string_view base = community_page();
    if (page.size() > 400 || !starts_with(page, base) || !starts_with(page.substr(base.size()), "p/")) return false;
    std::string_view rest = page.substr(base.size() + 2);
    // Exactly two segments: base+"p/ab/c_1/" passes, while base+"p/ab//" fails (empty segment) and
    // base+"p/a/b/c/" fails (rest not empty).
    for (int segment = 0; segment < 2; ++segment) {
        size_t n = 0;
        while (n < rest.size() && segment_char(rest[n])) ++n;
        // n >= rest.size() means the segment ran to the end without its '/'.
        if (n == 0 || n >= rest.size() || rest[n] != '/') return false;
        rest.remove_prefix(n + 1);
    }
    return rest.empty();
}

//--------------------------------------------------------------------------------------------------
// [SECTION] progress.ini
//--------------------------------------------------------------------------------------------------

bool parse_decimal(std::string_view text, double& value) {
    // This pre-check refuses signs, spaces, exponents, hex, "inf" and "nan", which strtod would
    // otherwise accept; "." alone fails the digit test, while "5." and ".5" pass.
    bool digit = false, dot = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            return false;
        }
    }
    if (!digit) return false;
    // The view is not NUL-terminated, so strtod gets a copy.
    const std::string copy(text);
    errno = 0;
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    // isfinite refuses digit strings too large for a double, which strtod turns into infinity.
    return end == copy.c_str() + copy.size() && std::isfinite(value);
}

ProgressView progress_view(const HelperIni& progress, const std::string& status_base) {
    ProgressView view;
    view.status_base = status_base;
    const std::string& message = ini_value(progress, "progress", "message");
    if (!message.empty()) {
        view.status_base = message;
        view.message_seen = true;
    }
    view.status = view.status_base;
    const std::string& total_text = ini_value(progress, "progress", "total");
    // "0.0" passes this check but fails the test below; every early return leaves fraction at -1
    // and no suffix.
    if (total_text.empty() || total_text == "0") return view;
    double done = 0, total = 0;
    if (!parse_decimal(ini_value(progress, "progress", "done"), done) || !parse_decimal(total_text, total)) return view;
    if (!(total > 0)) return view;
    // With done 1572864 and total 3145728, fraction is 0.5 and the suffix is " (1.5 of 3.0 MB)";
    // done above total is clamped to 1.0.
    view.fraction = done >= total ? 1.0 : done / total;
    char suffix[96];
    std::snprintf(suffix, sizeof suffix, " (%.1f of %.1f MB)", done / 1048576.0, total / 1048576.0);
    view.status += suffix;
    return view;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The fighter notice
//--------------------------------------------------------------------------------------------------

std::string read_fighter_notice(const fs::path& fighter_state) {
    const fs::path notice = fighter_state / "notice.txt";
    const int fd = ::open(notice.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat st;
    std::string bytes;
    // A larger file, or a link or FIFO refused by the open flags, gives "".
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= 4096) {
        bytes.resize(size_t(st.st_size));
        // A single read; whatever it returns is kept, and a failure leaves no bytes.
        const ssize_t n = ::read(fd, bytes.data(), bytes.size());
        bytes.resize(n > 0 ? size_t(n) : 0);
    }
    ::close(fd);
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
    return bytes;
}

void mark_fighter_notice_shown(const fs::path& fighter_state) {
    std::error_code ec;
    // The error_code overload never throws; a failure leaves notice.txt in place, so the notice is
    // read again next time.
    fs::rename(fighter_state / "notice.txt", fighter_state / "notice-shown.txt", ec);
}

}  // namespace app
