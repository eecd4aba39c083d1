/*
 * Keeps one process-wide pack list built from the textures.packs and language.pack settings and
 * the mods folder, and rebuilds it only when those inputs change or a rebuild is forced. A build
 * lists selected packs first, then the language pack, then unselected folders. It examines each
 * entry, groups them and works out which later packs hide textures of earlier ones. Switching and
 * reordering edit the entries in place and then save the selection, which writes the settings and
 * re-records the inputs so the next refresh does not rebuild. Entry order is load order: active
 * texture packs come lowest priority first.
 */
#include "mods/pack_list.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app/locations.h"
#include "app/text.h"
#include "settings/launcher_settings.h"
#include "settings/store.h"

namespace app {

namespace {

// The last byte of a text setting's buffer holds the terminator, so a saved pack list may be at
// most this long.
constexpr size_t kSettingTextMax = kSettingTextSize - 1;  // what a text setting holds

// False when the store has no such setting; otherwise whether its current value came from the
// launch environment.
bool source_is_environment(const char* section, const char* key) {
    const SettingEntry* entry = settings_find(section, key);
    return entry && entry->source == SettingSource::Environment;
}

// The two setting values and the mods folder the list follows.
struct PackInputs {
    char packs[kSettingTextMax + 1];
    char language[kSettingTextMax + 1];
    std::string mods;
};

// Reads the values that refresh_pack_list compares with what the list was last built from.
void read_inputs(PackInputs& in) {
    in.packs[0] = in.language[0] = '\0';  // what stays when the store has no such setting
    settings_get_text("textures", "packs", in.packs, sizeof in.packs, "");
    settings_get_text("language", "pack", in.language, sizeof in.language, "");
    in.mods = game_path(GamePath::mods).string();
}

// Records the inputs the list was built from; refresh_pack_list skips rebuilding while they still
// match.
void remember_inputs(PackList& list, const PackInputs& in) {
    list.built = true;
    list.built_packs = in.packs;
    list.built_language = in.language;
    list.built_mods = in.mods;
}

}  // namespace

// A function-local static, created on first use and shared by every caller.
PackList& pack_list() {
    static PackList list;
    return list;
}

bool pack_active(const PackEntry& entry) { return entry.enabled && !entry.language && !entry.fighter; }

//--------------------------------------------------------------------------------------------------
// [SECTION] Building
//--------------------------------------------------------------------------------------------------

std::vector<std::string> split_pack_selection(std::string_view packs) {
    // The items are views into `packs`; only the output copies them.
    const std::vector<std::string_view> items = split_list(packs, ';', kBlankChars, kBlankChars);
    // An item named again moves to its later place: keep only last occurrences.
    std::unordered_map<std::string_view, size_t> last;
    // Maps each item to its last index. Example: "a;b;a" gives last[a]=2 and last[b]=1, so the
    // loop below keeps b at index 1 and a at index 2 and returns b, a.
    for (size_t i = 0; i < items.size(); ++i) last[items[i]] = i;
    std::vector<std::string> out;
    for (size_t i = 0; i < items.size(); ++i)
        if (last[items[i]] == i) out.emplace_back(items[i]);
    return out;
}

namespace {

// The folder names of every directory in `mods` (links followed), sorted byte-wise. Entries whose
// type cannot be read, and a folder that cannot be listed, give nothing.
std::vector<std::string> list_pack_folders(const fs::path& mods) {
    std::vector<std::string> names;
    std::error_code ec;
    // Built with an error code so an unreadable mods folder ends the loop at once instead of
    // throwing; an error while advancing also ends it.
    fs::directory_iterator it(mods, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        // is_directory follows symbolic links, so a link to a folder counts as a pack folder; a
        // type error skips only this entry.
        if (it->is_directory(type_ec) && !type_ec) names.push_back(it->path().filename().string());
    }
    // Sorting gives unselected folders a byte-wise order that does not depend on the directory
    // listing order.
    std::sort(names.begin(), names.end());
    return names;
}

// At most how many keys folder/manifest.ini can name: a key line takes at least 65 bytes.
size_t texture_key_bound(const fs::path& folder) {
    std::error_code ec;
    uintmax_t size = fs::file_size(folder / "manifest.ini", ec);
    // Example: a 650-byte manifest gives at most 10 keys. A missing file gives 0, and the result
    // never exceeds the per-pack cap of 65536.
    return ec ? 0 : size_t(std::min<uintmax_t>(size / 65, 65536));
}

// Feeds one pack's keys into the owner map a few at a time, their slots prefetched: the map is
// far larger than the caches, and waiting for each slot in turn is most of the work otherwise.
// The map's value tells a key repeated within this pack (already ours) from one an earlier pack
// has (taken over); the pack's distinct keys are counted to end reading where the reader would.
class KeyBatch {
public:
    // `slots` receives the map slot of each distinct key this pack ends up owning; its size is the
    // pack's distinct-key count.
    KeyBatch(TextureKeyMap& owner, uint32_t pack, std::vector<uint32_t>& slots)
        : owner_(owner), pack_(pack), slots_(slots) {}

    // False once the pack has its 65536 distinct keys: reading ends.
    bool add(const TextureKey& key) {
        keys_[held_] = key;
        hashes_[held_] = TextureKeyMap::hash(key);
        // The key and its hash wait in the batch while the prefetch fetches the slot; insertion
        // happens only in flush.
        owner_.prefetch(hashes_[held_]);
        // A full batch of 16 is inserted at once, by which time the earlier prefetches have had
        // time to complete.
        if (++held_ == size) flush();
        // The count grows only in flush, so it can lag behind by up to 15 keys; flush itself stops
        // at the cap and drops any keys past it.
        return slots_.size() < kTextureKeysMax;
    }

    void flush() {
        // Stops at the cap mid-batch, so a pack never records more than 65536 distinct keys,
        // matching read_texture_keys.
        for (size_t i = 0; i < held_ && slots_.size() < kTextureKeysMax; ++i) {
            bool inserted = false;
            size_t slot = owner_.insert_hashed(keys_[i], hashes_[i], pack_, inserted);
            // The slot already holds this pack's index, so the key is a repeat within the same
            // pack and is not counted again.
            if (!inserted && owner_.value_at(slot) == pack_) continue;
            // The key is new or was held by an earlier pack; this pack now owns it, since later
            // packs have higher priority.
            owner_.value_at(slot) = pack_;
            slots_.push_back(uint32_t(slot));
        }
        held_ = 0;
    }

private:
    static constexpr size_t size = 16;
    TextureKeyMap& owner_;
    uint32_t pack_;
    std::vector<uint32_t>& slots_;
    TextureKey keys_[size];
    uint64_t hashes_[size];
    size_t held_ = 0;
};

}  // namespace

// The order of the adds sets the list order: selected packs in selection order, then the language
// pack, then the remaining folders on disk. Through `known` the first add of a folder wins, so an
// already selected folder keeps its earlier place and flags.
std::vector<PackEntry> build_pack_entries(std::string_view packs, std::string_view language_pack,
                                          const fs::path& mods) {
    std::vector<PackEntry> entries;
    std::unordered_set<std::string> known;
    auto add = [&](std::string folder, bool enabled, bool language) {
        if (!known.insert(folder).second) return;
        PackEntry entry;
        entry.folder = std::move(folder);
        entry.enabled = enabled;
        entry.language = language;
        entries.push_back(std::move(entry));
    };
    for (std::string& folder : split_pack_selection(packs)) add(std::move(folder), true, false);
    std::string_view language = trim(language_pack, kBlankChars);
    // The trimmed value is both the folder that is added and the name examine_pack compares
    // against when it sets the language entry's enabled flag.
    if (!language.empty()) add(std::string(language), true, true);
    // Folders that are present but not selected come in disabled.
    for (std::string& folder : list_pack_folders(mods)) add(std::move(folder), false, false);
    for (PackEntry& entry : entries) examine_pack(mods, entry, language);
    return entries;
}

std::map<std::string, std::string> compute_override_notes(const fs::path& mods, const std::vector<PackEntry>& entries) {
    // Only active packs without a problem take part, in list order, so a higher index p means a
    // higher priority.
    std::vector<const PackEntry*> packs;
    for (const PackEntry& entry : entries)
        if (pack_active(entry) && entry.problem.empty()) packs.push_back(&entry);

    // Each key ends with the last (highest-priority) pack that has it. key_slots[p] remembers
    // where pack p's keys live in the map, so counting needs no second lookup.
    size_t bound = 0;
    // The summed manifest bounds become the capacity the owner map is created with.
    for (const PackEntry* pack : packs) bound += texture_key_bound(mods / pack->folder);
    TextureKeyMap owner(bound);
    std::vector<std::vector<uint32_t>> key_slots(packs.size());
    for (size_t p = 0; p < packs.size(); ++p) {
        KeyBatch batch(owner, uint32_t(p), key_slots[p]);
        // visit_texture_keys stops once add returns false; the last partial batch still has to be
        // flushed afterwards.
        visit_texture_keys(mods / packs[p]->folder, [&](const TextureKey& key) { return batch.add(key); });
        batch.flush();
    }

    std::map<std::string, std::string> notes;
    // hidden[b] counts the keys of pack a whose final owner is pack b; it is reset for each a.
    std::vector<size_t> hidden(packs.size());
    for (size_t a = 0; a < packs.size(); ++a) {
        std::fill(hidden.begin(), hidden.end(), 0);
        // A slot's value is its last inserter, so a key that several later packs share counts only
        // for the latest of them.
        for (uint32_t slot : key_slots[a]) ++hidden[owner.value_at(slot)];
        // Keys that pack a still owns are not overridden.
        hidden[a] = 0;
        std::vector<size_t> by_name;
        for (size_t b = 0; b < packs.size(); ++b)
            if (hidden[b] > 0) by_name.push_back(b);
        if (by_name.empty()) continue;
        // The note lists the hiding packs by folder name, not by priority.
        std::sort(by_name.begin(), by_name.end(),
                  [&](size_t x, size_t y) { return packs[x]->folder < packs[y]->folder; });
        // The note is created only here, so a pack with nothing hidden gets no entry in the map.
        std::string& note = notes[packs[a]->folder];
        // Example: pack a with keys x, y, z, where later pack b has x and later pack c has y and
        // z, gets "1 texture(s) overridden by b; 2 texture(s) overridden by c".
        for (size_t b : by_name) {
            if (!note.empty()) note += "; ";
            note += std::to_string(hidden[b]) + " texture(s) overridden by " + packs[b]->folder;
        }
    }
    return notes;
}

const std::string& override_note(const PackList& list, const std::string& folder) {
    static const std::string none;
    auto it = list.override_notes.find(folder);
    return it == list.override_notes.end() ? none : it->second;
}

bool refresh_pack_list() {
    PackList& list = pack_list();
    PackInputs in;
    read_inputs(in);
    // When the inputs are unchanged after a build, nothing is reread from disk.
    if (list.built && list.built_packs == in.packs && list.built_language == in.language && list.built_mods == in.mods)
        return false;
    fs::path mods = in.mods;
    // Entries are built first because grouping and the override notes both read the new entries.
    list.entries = build_pack_entries(in.packs, in.language, mods);
    list.groups = group_packs(mods, list.entries);
    list.override_notes = compute_override_notes(mods, list.entries);
    remember_inputs(list, in);
    return true;
}

// Clearing `built` makes the next refresh_pack_list rebuild whatever the inputs are.
void force_pack_list_rebuild() { pack_list().built = false; }

//--------------------------------------------------------------------------------------------------
// [SECTION] Selection
//--------------------------------------------------------------------------------------------------

bool save_pack_selection() {
    PackList& list = pack_list();
    std::string packs;
    // Active entries are joined with ';' in list order, so the saved value keeps the load order,
    // lowest priority first.
    for (const PackEntry& entry : list.entries) {
        if (!pack_active(entry)) continue;
        if (!packs.empty()) packs += ';';
        packs += entry.folder;
    }
    // A list longer than a text setting can hold is refused. Clearing `built` makes the next
    // refresh rebuild from the stored settings, which drops the unsaved change held in memory.
    if (packs.size() > kSettingTextMax) {
        list.notice = pack_notice_too_long;
        list.built = false;
        return false;
    }
    std::string language;
    // The first enabled language entry becomes language.pack; if there is none, the value is
    // empty.
    for (const PackEntry& entry : list.entries) {
        if (entry.enabled && entry.language) {
            language = entry.folder;
            break;
        }
    }
    // A setting set by the environment keeps its stored value: the override is for this run only.
    if (!source_is_environment("textures", "packs")) settings_set_text("textures", "packs", packs.c_str());
    if (!source_is_environment("language", "pack")) settings_set_text("language", "pack", language.c_str());
    // A return value of 0 from save_settings is taken as success.
    bool saved = save_settings() == 0;

    // Re-reading after the save records the current values as the built-from inputs, so the next
    // refresh keeps the edited entries instead of rebuilding. This happens whether or not the file
    // was written.
    PackInputs in;
    read_inputs(in);
    remember_inputs(list, in);
    // The active set may have changed, so the notes are recomputed; the groups are left as they
    // are.
    list.override_notes = compute_override_notes(in.mods, list.entries);
    list.notice = saved ? pack_notice_saved : pack_notice_save_failed;
    return saved;
}

void set_pack_group_enabled(size_t group, bool on) {
    PackList& list = pack_list();
    // A group index out of range, or an empty group, is ignored.
    if (group >= list.groups.size() || list.groups[group].members.empty()) return;
    const std::vector<size_t>& members = list.groups[group].members;
    // The first member decides whether this is a language group.
    bool language = list.entries[members.front()].language;
    // Switching a language on first switches every language entry off, so among language entries
    // only this group's members end up enabled.
    if (on && language)
        for (PackEntry& entry : list.entries)
            if (entry.language) entry.enabled = false;
    for (size_t m : members) list.entries[m].enabled = on;
    // Turning a texture pack on also sets the master switch textures.enabled to 1 before the save
    // writes the settings.
    if (on && !language) settings_set_int("textures", "enabled", 1);
    save_pack_selection();
}

// An out-of-range index is ignored. Unlike the group version, no other entry and no other setting
// changes.
void set_pack_entry_enabled(size_t entry, bool on) {
    PackList& list = pack_list();
    if (entry >= list.entries.size()) return;
    list.entries[entry].enabled = on;
    save_pack_selection();
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Load Order
//--------------------------------------------------------------------------------------------------

std::vector<LoadOrderRow> load_order_rows(const std::vector<PackEntry>& entries, const std::vector<PackGroup>& groups) {
    // Holds the active entries in list order, lowest priority first; rows are taken off the back,
    // highest priority first.
    std::vector<size_t> remaining;
    for (size_t i = 0; i < entries.size(); ++i)
        if (pack_active(entries[i])) remaining.push_back(i);
    // Maps each entry to its group; member indices out of range are skipped.
    std::vector<const PackGroup*> group_of(entries.size(), nullptr);
    for (const PackGroup& group : groups)
        for (size_t m : group.members)
            if (m < entries.size()) group_of[m] = &group;

    std::vector<LoadOrderRow> rows;
    // The priority number of the current top entry; it counts down as rows are emitted.
    size_t number = remaining.size();
    while (!remaining.empty()) {
        size_t o = remaining.back();
        const PackGroup* group = group_of[o];
        LoadOrderRow row;
        // A group becomes a single row only when its members are exactly the current tail of
        // `remaining`, which relies on the members being in list order. Otherwise the entry stands
        // alone.
        if (group && group->members.size() <= remaining.size() &&
            std::equal(group->members.begin(), group->members.end(), remaining.end() - group->members.size())) {
            row = {group->key, group->title, group->members, group->generated, {}};
        } else {
            // A lone entry is keyed by its folder; a generated component shown alone gets its
            // group's title plus its component label.
            row.key = entries[o].folder;
            row.title = group ? group->title : entries[o].folder;
            row.generated = group && group->generated;
            if (row.generated) row.title += generated_component_label(entries[o].folder);
            row.members = {o};
        }
        size_t n = row.members.size();
        // Example: 3 active entries whose last two form a group give "3 - 2" for the group, then
        // "1".
        row.priority =
            n == 1 ? std::to_string(number) : std::to_string(number) + " - " + std::to_string(number - n + 1);
        number -= n;
        // Drops the row's members from the tail of `remaining`.
        remaining.resize(remaining.size() - n);
        rows.push_back(std::move(row));
    }
    return rows;
}

bool reorder_pack_entries(std::vector<PackEntry>& entries, const std::vector<PackGroup>& groups, size_t row, int step) {
    std::vector<LoadOrderRow> rows = load_order_rows(entries, groups);
    // Only the sign of step matters, because a row is swapped only with its neighbour. A zero
    // step, a bad row, moving the top row up or moving the bottom row down changes nothing.
    if (row >= rows.size() || (step < 0 && row == 0) || (step > 0 && row + 1 >= rows.size()) || step == 0) return false;
    std::swap(rows[row], rows[step < 0 ? row - 1 : row + 1]);

    std::vector<PackEntry> order;  // the active entries, lowest priority first
    // The rows are highest priority first, so walking them backwards gives the active entries
    // lowest priority first; all copies are taken before any entry is overwritten.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        for (size_t m : it->members) order.push_back(entries[m]);
    size_t next = 0;
    // Active positions are refilled in place, so inactive entries keep theirs. Example: active A,
    // B, C at positions 0, 2 and 3 show rows C, B, A; moving row 0 lower gives B, C, A, and
    // positions 0, 2, 3 receive A, C, B.
    for (PackEntry& entry : entries)
        if (pack_active(entry)) entry = order[next++];
    return true;
}

void move_load_order_row(size_t row, int step) {
    PackList& list = pack_list();
    // Nothing is saved or rebuilt when the move is refused.
    if (!reorder_pack_entries(list.entries, list.groups, row, step)) return;
    save_pack_selection();
    // save_pack_selection re-recorded the current inputs, so without forcing the refresh would see
    // no change and keep the stale group indices.
    force_pack_list_rebuild();
    refresh_pack_list();  // the groups' indices must follow the new order before anything draws
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Summary and locks
//--------------------------------------------------------------------------------------------------

std::string texture_mods_summary(const std::vector<PackEntry>& entries, bool textures_enabled) {
    bool installed = false;
    bool usable_active = false;
    for (const PackEntry& entry : entries) {
        if (!entry.problem.empty()) continue;
        // Any entry without a problem that is not a language pack counts as installed, fighter
        // packs included.
        if (!entry.language) installed = true;
        if (pack_active(entry)) usable_active = true;
    }
    // Example: a usable enabled texture pack with the master switch off reads "Installed - off".
    const char* state = !installed                          ? "Not installed (optional)"
                        : usable_active && textures_enabled ? "On next launch"
                                                            : "Installed - off";
    return std::string("Texture mods: ") + state;
}

std::string texture_mods_summary() {
    refresh_pack_list();
    return texture_mods_summary(pack_list().entries, textures_effectively_on());
}

bool textures_effectively_on() {
    // A pack list from the launch environment decides on its own: texture mods are on when it
    // names any pack (the Advanced row of textures.enabled shows the same).
    if (source_is_environment("textures", "packs") && !source_is_environment("textures", "enabled")) {
        // Sized to hold the longest text setting plus its terminator.
        char packs[kSettingTextSize];
        return settings_get_text("textures", "packs", packs, sizeof packs, "")[0] != '\0';
    }
    // Otherwise textures.enabled decides, and a missing setting counts as off.
    return settings_get_int("textures", "enabled", 0) != 0;
}

PackLocks pack_locks() {
    PackLocks locks;
    locks.packs = source_is_environment("textures", "packs");
    locks.language = source_is_environment("language", "pack");
    locks.master = source_is_environment("textures", "enabled");
    return locks;
}

bool pack_entry_checkbox_disabled(const PackEntry& entry, const PackLocks& locks, bool helper_running) {
    // A language entry follows only the language lock; any other entry is locked by either the
    // packs lock or the master lock.
    bool locked = entry.language ? locks.language : locks.packs || locks.master;
    return locked || helper_running;
}

bool pack_group_checkbox_disabled(const PackList& list, size_t group, const PackLocks& locks, bool helper_running) {
    // A group that is missing or empty counts as disabled.
    if (group >= list.groups.size() || list.groups[group].members.empty()) return true;
    const std::vector<size_t>& members = list.groups[group].members;
    bool any_enabled = false;
    bool any_problem = false;
    for (size_t m : members) {
        any_enabled = any_enabled || list.entries[m].enabled;
        any_problem = any_problem || !list.entries[m].problem.empty();
    }
    // The lock is judged by the first member. A group whose members are all off while any member
    // has a problem cannot be switched on.
    return pack_entry_checkbox_disabled(list.entries[members.front()], locks, helper_running) ||
           (!any_enabled && any_problem);
}

}  // namespace app
