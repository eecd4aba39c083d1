#include "mods/helper_files.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mods/manifests.h"

#ifndef TARVO_COMMUNITY_PAGE
#define TARVO_COMMUNITY_PAGE "https://community.invalid/c/tarvo-recompiled/"
#endif

namespace app {

// [SECTION] The INI reader

HelperIni parse_helper_ini(std::string_view bytes) {
    HelperIni ini;
    std::map<std::string, std::string>* section = nullptr;
    size_t lines = 0;
    for (size_t start = 0; start < bytes.size() && lines < helper_ini_max_lines; ++lines) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = bytes.substr(start, end - start);
        start = end + 1;
        if (line.size() > helper_ini_max_line) return {};
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = &ini[std::string(line.substr(1, line.size() - 2))];
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (!section) section = &ini[std::string()];
        (*section)[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    }
    return ini;
}

HelperIni read_helper_ini(const fs::path& path) {
    // O_NOFOLLOW refuses a link as the last component; O_NONBLOCK keeps a FIFO from blocking the
    // open, and the type check below refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uintmax_t(st.st_size) > helper_ini_max_bytes) {
        ::close(fd);
        return {};
    }
    std::string bytes(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    bytes.resize(got);  // a file that shrank while read gives what was there
    return parse_helper_ini(bytes);
}

const std::string& ini_value(const HelperIni& ini, const std::string& section, const std::string& key) {
    static const std::string empty;
    const auto s = ini.find(section);
    if (s == ini.end()) return empty;
    const auto k = s->second.find(key);
    return k == s->second.end() ? empty : k->second;
}

// [SECTION] view.ini

namespace {

bool flag(const std::map<std::string, std::string>& keys, const char* key) {
    const auto it = keys.find(key);
    return it != keys.end() && it->second == "1";
}

std::string text(const std::map<std::string, std::string>& keys, const char* key) {
    const auto it = keys.find(key);
    return it == keys.end() ? std::string() : it->second;
}

// An unsigned decimal; anything else, or a value past the type, reads as 0.
template <typename T>
T unsigned_number(const std::map<std::string, std::string>& keys, const char* key) {
    const std::string value = text(keys, key);
    if (value.empty() || value.size() > 20) return 0;
    unsigned long long n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return 0;
        const unsigned long long next = n * 10 + unsigned(c - '0');
        if (next / 10 != n) return 0;
        n = next;
    }
    return n > static_cast<unsigned long long>(T(~T(0))) ? 0 : T(n);
}

bool starts_with(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

bool segment_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

HelperView parse_helper_view(const HelperIni& ini) {
    HelperView view;
    for (const auto& [section, keys] : ini) {
        if (starts_with(section, "installed.")) {
            InstalledMod mod;
            mod.folder = text(keys, "folder");
            if (!valid_pack_folder_name(mod.folder)) continue;
            mod.name = text(keys, "name");
            mod.version = text(keys, "version");
            mod.rollback = flag(keys, "rollback");
            mod.category = text(keys, "category");
            mod.enabled = flag(keys, "enabled");
            mod.fighters = unsigned_number<unsigned>(keys, "fighters");
            view.installed.push_back(std::move(mod));
        } else if (starts_with(section, "catalogue.")) {
            CatalogueEntry entry;
            entry.id = text(keys, "id");
            if (!valid_pack_folder_name(entry.id)) continue;
            entry.name = text(keys, "name");
            entry.authors = text(keys, "authors");
            entry.description = text(keys, "description");
            entry.installed = text(keys, "installed");
            entry.latest = text(keys, "latest");
            entry.load_after = text(keys, "load_after");
            entry.channel = text(keys, "channel");
            entry.category = text(keys, "category");
            entry.page = text(keys, "page");
            if (!valid_mod_page(entry.page)) entry.page.clear();
            entry.bytes = unsigned_number<uint64_t>(keys, "bytes");
            entry.compatible = flag(keys, "compatible");
            entry.revoked = flag(keys, "revoked");
            entry.update = flag(keys, "update");
            view.catalogue.push_back(std::move(entry));
        }
    }
    view.message = ini_value(ini, "manager", "message");
    view.catalogue_state = ini_value(ini, "manager", "catalogue");
    return view;
}

const char* community_page() { return TARVO_COMMUNITY_PAGE; }

bool valid_mod_page(std::string_view page) {
    const std::string head = std::string(community_page()) + "p/";
    if (page.size() > 400 || !starts_with(page, head)) return false;
    std::string_view rest = page.substr(head.size());
    for (int segment = 0; segment < 2; ++segment) {
        size_t n = 0;
        while (n < rest.size() && segment_char(rest[n])) ++n;
        if (n == 0 || n >= rest.size() || rest[n] != '/') return false;
        rest.remove_prefix(n + 1);
    }
    return rest.empty();
}

// [SECTION] progress.ini

bool parse_decimal(std::string_view text, double& value) {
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
    const std::string copy(text);
    errno = 0;
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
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
    if (total_text.empty() || total_text == "0") return view;
    double done = 0, total = 0;
    if (!parse_decimal(ini_value(progress, "progress", "done"), done) || !parse_decimal(total_text, total)) return view;
    if (!(total > 0)) return view;
    view.fraction = done >= total ? 1.0 : done / total;
    char suffix[96];
    std::snprintf(suffix, sizeof suffix, " (%.1f of %.1f MB)", done / 1048576.0, total / 1048576.0);
    view.status += suffix;
    return view;
}

// [SECTION] The fighter notice

std::string take_fighter_notice(const fs::path& fighter_state) {
    const fs::path notice = fighter_state / "notice.txt";
    const int fd = ::open(notice.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat st;
    std::string bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= 4096) {
        bytes.resize(size_t(st.st_size));
        const ssize_t n = ::read(fd, bytes.data(), bytes.size());
        bytes.resize(n > 0 ? size_t(n) : 0);
    }
    ::close(fd);
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
    if (bytes.empty()) return {};
    std::error_code ec;
    fs::rename(notice, fighter_state / "notice-shown.txt", ec);
    return bytes;
}

}  // namespace app
