// manifests: what the launcher reads from a pack folder under the mods folder. The folder-name
// rule, the pack kind told by marker files, the header checks of manifest.ini and language.ini,
// the texture keys a pack replaces, the generated upscaled-texture components (builder.json) and
// the grouping of a pack list into generated groups and single packs.
// Every check returns a message: empty means valid, anything else is shown to the user as the
// pack's problem. Nothing here writes a file; all reads are small and synchronous.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mods/texture_keys.h"

namespace app {

namespace fs = std::filesystem;

// Problem texts, shown unchanged.
inline constexpr const char* pack_invalid_name = "Invalid pack folder name";
inline constexpr const char* pack_not_installed = "Not installed";
inline constexpr const char* manifest_missing = "Missing manifest.ini";
inline constexpr const char* manifest_line_too_long = "Manifest header line too long";
inline constexpr const char* manifest_bad_schema = "Unsupported manifest schema (expected 1)";
inline constexpr const char* language_missing = "Missing language.ini";
inline constexpr const char* language_line_too_long = "language.ini header line too long";
inline constexpr const char* language_bad_schema = "Unsupported language.ini schema (expected 1)";
inline constexpr const char* language_images_prefix = "Its images: ";

// The generated upscaled texture set.
inline constexpr const char* generated_group_title = "Upscaled Original Textures";
inline constexpr const char* generated_group_key_prefix = "recomp-hd-";
inline constexpr const char* legacy_generated_selection = "faithful-hd";  // old default of `packs`

// One folder name the launcher knows, as held in the pack list.
struct PackEntry {
    std::string folder;   // name under the mods folder; unique in the list
    std::string problem;  // empty when usable
    bool enabled = false;
    bool language = false;
    std::string name;  // display name from language.ini (at most 96 bytes)
    bool fighter = false;
};

// A row of the Installed table: the components of one generated set, or one single pack.
struct PackGroup {
    std::string key;
    std::string title;
    std::vector<size_t> members;  // indices into the pack list, in list order
    bool generated = false;
};

enum class PackKind { fighter, language, texture };

// Not empty, not "." or "..", and only ASCII letters, digits, '-', '.', '_'.
bool valid_pack_folder_name(std::string_view name);

// The kind told by marker files: fighters.json, else language.ini, else a texture pack.
PackKind pack_kind(const fs::path& folder);

// Examines one entry of the pack list against the folder mods/entry.folder: the name rule, then
// the folder's presence ("Not installed"), then its kind and that kind's checks. Sets `problem`,
// `fighter` (clearing `enabled`), or `language` with `name` and `enabled` = (folder equals
// `language_pack`, the trimmed language setting). Other flags are left as they were.
void examine_pack(const fs::path& mods, PackEntry& entry, std::string_view language_pack);

// Checks the [pack] header of folder/manifest.ini.
std::string check_manifest_header(const fs::path& folder);

// Checks the [language] header of folder/language.ini and fills `display_name` (kept on failure).
std::string check_language_header(const fs::path& folder, std::string& display_name);

// The distinct texture keys of folder/manifest.ini's [textures] section, at most 65536, in the
// order first met. A missing or unreadable manifest gives none.
inline constexpr size_t kTextureKeysMax = 65536;
std::vector<TextureKey> read_texture_keys(const fs::path& folder);

// The same reading without a set of its own: `visit` gets every key met, in file order, and
// returns false to end reading (after the pack's 65536th distinct key, for the same result).
void visit_texture_keys(const fs::path& folder, const std::function<bool(const TextureKey&)>& visit);

// The recipe id (64 lower-case hex digits) when `entry` is a component of a generated texture
// set, else empty.
std::string generated_recipe_id(const fs::path& mods, const PackEntry& entry);

// " (transparency)" or " (material channels)": the label of a component shown on its own.
const char* generated_component_label(std::string_view folder);

// Groups the list: generated components sharing a recipe id form one group, every other entry a
// group of its own; groups in the order of their first member.
std::vector<PackGroup> group_packs(const fs::path& mods, const std::vector<PackEntry>& entries);

}  // namespace app
