// helper_files: the files the mod helper leaves in the manager folder, read the strict way.
// progress.ini while it runs; view.ini (installed mods, the catalogue, a message) after every run.
// Every reader takes bytes or a path and returns plain data; nothing here starts or writes
// anything.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace app {

namespace fs = std::filesystem;

// section name -> key -> value, sections in byte-wise order of their names.
using HelperIni = std::map<std::string, std::map<std::string, std::string>>;

inline constexpr uintmax_t kHelperIniMaxBytes = 8388608;
inline constexpr size_t kHelperIniMaxLines = 100000;
inline constexpr size_t kHelperIniMaxLine = 8192;

// The line rules: split at '\n', nothing trimmed; "[name]" opens a section; "key=value" sets a key
// (first '='; a later line wins; keys before any section go to section ""); other lines ignored.
// At most 100000 lines are read; a line longer than 8192 bytes empties the whole result.
HelperIni parse_helper_ini(std::string_view bytes);

// The file rules first: not a symbolic link, a regular file of at most 8 MiB; else empty.
HelperIni read_helper_ini(const fs::path& path);

// One value, empty when the section or key is missing.
const std::string& ini_value(const HelperIni& ini, const std::string& section, const std::string& key);

struct InstalledMod {
    std::string folder, name, version, category;
    bool rollback = false;
    bool enabled = false;
    unsigned fighters = 0;
};

struct CatalogueEntry {
    std::string id, name, authors, description, installed, latest, load_after, channel, category, page;
    uint64_t bytes = 0;
    bool compatible = false, revoked = false, update = false;
};

struct HelperView {
    std::vector<InstalledMod> installed;    // sections "installed.*" with a valid folder
    std::vector<CatalogueEntry> catalogue;  // sections "catalogue.*" with a valid id, in section order
    std::string message;                    // [manager] message
    std::string catalogue_state;            // [manager] catalogue
};

// view.ini's bytes under the line rules (an over-long line gives an empty view).
HelperView parse_helper_view(std::string_view bytes);
// view.ini under the file rules too.
HelperView read_helper_view(const fs::path& path);

// The address of the project's community page: the site (TARVO_MODS_SITE when set, else the one
// of community.json, the file the mod helper reads too) + "/c/" + the community id + "/". A
// catalogue page must start with it + "p/".
const char* community_page();
std::string community_page_for(std::string_view site_override);  // "" for the built-in site

// At most 400 bytes, community_page() + "p/" + two non-empty segments of ASCII letters, digits
// or '_', each followed by '/'.
bool valid_mod_page(std::string_view page);

// A decimal number: digits with at most one '.', at least one digit, finite. No sign, no
// exponent, no "nan".
bool parse_decimal(std::string_view text, double& value);

// What progress.ini says, applied to the status line.
struct ProgressView {
    std::string status_base;    // the status line without the size suffix
    std::string status;         // what is shown
    double fraction = -1;       // -1: unknown
    bool message_seen = false;  // progress.ini carried a non-empty message
};

// One poll of progress.ini: a non-empty [progress] message replaces the base; with a total that
// is neither empty nor "0" and is positive, the fraction is done/total (1 once done reaches
// total) and " (%.1f of %.1f MB)" (MiB) is appended to the base.
ProgressView progress_view(const HelperIni& progress, const std::string& status_base);

// The fighter notice: folder/notice.txt when it is a regular file (not a link) of at most 4096
// bytes, trailing line breaks removed ("" when nothing remains). The file stays in place.
std::string read_fighter_notice(const fs::path& fighter_state);

// Once the user has seen the notice: notice.txt becomes notice-shown.txt (errors ignored).
void mark_fighter_notice_shown(const fs::path& fighter_state);

}  // namespace app
