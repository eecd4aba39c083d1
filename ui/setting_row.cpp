// setting_row.cpp: the generic settings row and the per-category reset.
//
// Index
// [SECTION] Locking and help
// [SECTION] Widgets by type
// [SECTION] The row
// [SECTION] Per-category reset

#include "ui/setting_row.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "settings/catalogue.h"
#include "settings/launcher_settings.h"
#include "settings/store.h"
#include "ui/popups.h"
#include "ui/script.h"
#include "ui/settings_shell.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace app {

namespace {

// Layout sizes are given in font heights so they scale with the font. A row goes wide, with its
// label beside the widget, only when the available width holds 36 font heights; at a 16 px font
// that is 576 px.
constexpr float kWideRowFontHeights = 36;
constexpr float kNumberWidthFontHeights = 14;
constexpr float kTextWidthFontHeights = 22;
constexpr float kTooltipWidthFontHeights = 35;
// This is a floor in scaled pixels. Tooltip shrinking stops before the scaled size would drop
// below 17.
constexpr float kSmallestTooltipFont = 17;

// Both the section and the key must match exactly, so both strings of `e` must be non-null.
bool is_key(const SettingEntry* e, const char* section, const char* key) {
    return std::strcmp(e->section, section) == 0 && std::strcmp(e->key, key) == 0;
}

}  // namespace

//--------------------------------------------------------------------------------------------------
// [SECTION] Locking and help
//--------------------------------------------------------------------------------------------------

RowLock setting_row_lock(const SettingEntry* e) {
    RowLock lock;
    // The entry's own environment override wins. The locked row then shows the effective value,
    // not the stored one. The variable name falls back to a generic phrase when the entry has no
    // env_name.
    if (e->source.load() == SettingSource::Environment) {
        lock.locked = true;
        lock.variable = e->env_name ? e->env_name : "the environment";
        lock.shown = e->effective_value.load();
        return lock;
    }
    // An overriding pack list decides whether texture mods are on.
    const SettingEntry* packs = settings_find("textures", "packs");
    if (is_key(e, "textures", "enabled") && packs && packs->source.load() == SettingSource::Environment) {
        char text[kSettingTextSize];
        lock.locked = true;
        lock.variable = "RECOMP_TEXTURE_PACKS";
        // A non-empty overriding pack list shows textures.enabled as on (1). An empty one shows it
        // as off (0).
        lock.shown = settings_get_text("textures", "packs", text, sizeof text, "")[0] != '\0';
    }
    return lock;
}

namespace {

void show_tooltip(const char* text) {
    const ImGuiIO& io = ImGui::GetIO();
    const ImGuiStyle& style = ImGui::GetStyle();
    // The room for the tooltip is the display size less the window padding on both sides.
    const float room_w = io.DisplaySize.x - 2 * style.WindowPadding.x;
    const float room_h = io.DisplaySize.y - 2 * style.WindowPadding.y;
    // The wrap width is 35 font heights, capped to the room width and kept at least 1. For
    // example, a 20 px font on a 1920 px display with 8 px padding gives min(700, 1904) = 700.
    const float wrap = std::max(1.0f, std::min(kTooltipWidthFontHeights * ImGui::GetFontSize(), room_w));
    const float scale = pcui::ui_scale();
    // `size` is the unscaled base size, and each measurement multiplies it by the UI scale. The
    // loop shrinks it by 10% only while the wrapped text is taller than the room and the next step
    // stays at or above 17 px. At scale 1 and base 20, it can go 20 to 18, then stops because 16.2
    // < 17.
    float size = style.FontSizeBase;  // before the UI scale
    ImFont* font = pcui::fonts().regular;
    while (size * scale * 0.9f >= kSmallestTooltipFont &&
           font->CalcTextSizeA(size * scale, FLT_MAX, wrap, text).y > room_h)
        size *= 0.9f;
    ImGui::BeginTooltip();
    // A null font keeps the current font and only changes its size. That size is the pre-scale
    // value found above.
    ImGui::PushFont(nullptr, size);
    ImGui::PushTextWrapPos(wrap);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
    ImGui::EndTooltip();
}

}  // namespace

void show_row_help(const char* help, const char* label) {
    // AllowWhenDisabled lets locked, disabled rows still update the help.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    // Keyboard or gamepad focus updates the help panel, but only hovering shows a tooltip. When
    // `help` is null, the label is used as the panel text and no tooltip appears.
    if (!hovered && !ImGui::IsItemFocused()) return;
    set_settings_help(help ? help : label);
    if (hovered && help) show_tooltip(help);
}

void draw_locked_note(const char* variable) { ImGui::TextDisabled("Set for this run by %s", variable); }

namespace {

//--------------------------------------------------------------------------------------------------
// [SECTION] Widgets by type
//--------------------------------------------------------------------------------------------------

// A combo over `items`; each item registers `id` + "." + its script suffix. True when a new
// index was chosen.
bool combo(const char* label, int& index, const std::vector<std::string>& items,
           const std::vector<std::string>& suffixes, const std::string& id) {
    // An index outside the list, such as a stored value with no item, gets an empty preview.
    const char* preview = index >= 0 && size_t(index) < items.size() ? items[size_t(index)].c_str() : "";
    bool changed = false;
    if (ImGui::BeginCombo(label, preview)) {
        for (size_t i = 0; i < items.size(); ++i) {
            const bool selected = int(i) == index;
            // `suffixes` needs at least as many entries as `items`. For example, id
            // "display.fullscreen" with suffix "on" registers "display.fullscreen.on".
            const std::string option_id = id + "." + suffixes[i];
            // Picking the item that is already selected is not reported as a change.
            if (pcui::script_selectable(items[i].c_str(), selected, option_id.c_str()) && !selected) {
                index = int(i);
                changed = true;
            }
            // This focuses the current item when the combo opens.
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    return changed;
}

std::vector<std::string> bool_items(const SettingEntry* e) {
    // Fullscreen is shown as display modes: index 0 is windowed and index 1 is borderless.
    if (is_key(e, "display", "fullscreen")) return {"Windowed", "Borderless fullscreen"};
    return {"Off", "On"};
}

std::vector<std::string> render_scale_items() {
    std::vector<std::string> items;
    for (int scale = 1; scale <= 4; ++scale) {
        // For example, scale 2 gives "2x (960p) - Balanced" and scale 1 gives "1x (480p)".
        const char* suffix = scale == 2 ? " - Balanced" : scale == 3 ? " - Sharper" : "";
        char item[64];
        std::snprintf(item, sizeof item, "%dx (%dp)%s", scale, scale * 480, suffix);
        items.push_back(item);
    }
    return items;
}

// Draws the value widget. Returns 1 when a number changed, 2 when a text field was left after an
// edit, 0 otherwise.
int draw_widget(SettingEntry* e, const char* label, bool wide, int32_t value, const std::string& id) {
    const float font = ImGui::GetFontSize();
    // A narrow row draws its label above, so the widget fills the rest of the line.
    if (!wide) ImGui::SetNextItemWidth(-FLT_MIN);
    int32_t chosen = value;
    bool changed = false;
    switch (e->type) {
    case SettingType::Bool: {
        if (wide) {
            bool on = value != 0;
            changed = ImGui::Checkbox(label, &on);
            chosen = on;
            break;
        }
        // Any nonzero value maps to index 1.
        int index = value != 0;
        changed = combo(label, index, bool_items(e), {"off", "on"}, id);
        chosen = index;
        break;
    }
    case SettingType::Int: {
        if (wide) ImGui::SetNextItemWidth(kNumberWidthFontHeights * font);
        if (is_key(e, "display", "render_scale")) {
            // render_scale is stored as 1 to 4, while combo indices run 0 to 3. A value of 3 gives
            // index 2, "3x (1440p) - Sharper", and writes back index + 1.
            int index = value - 1;
            changed = combo(label, index, render_scale_items(), {"1", "2", "3", "4"}, id);
            chosen = index + 1;
        } else if (int64_t(e->maximum) - e->minimum <= 2000) {
            changed = ImGui::SliderInt(label, &chosen, e->minimum, e->maximum, "%d");
        } else {
            changed = ImGui::InputInt(label, &chosen, 10, 100);
        }
        break;
    }
    case SettingType::Choice: {
        if (wide) ImGui::SetNextItemWidth(kNumberWidthFontHeights * font);
        std::vector<std::string> items;
        // `choices` is a null-terminated array; a null array gives an empty combo. The choice
        // texts also serve as script suffixes.
        for (const char* const* c = e->choices; c && *c; ++c) items.emplace_back(*c);
        int index = value;
        changed = combo(label, index, items, items, id);
        chosen = index;
        break;
    }
    case SettingType::Text: {
        if (wide) ImGui::SetNextItemWidth(kTextWidthFontHeights * font);
        char text[kSettingTextSize];
        // An overridden text row reads through settings_get_text. Otherwise settings_format_value
        // gives the stored text.
        if (e->source.load() == SettingSource::Environment)
            settings_get_text(e->section, e->key, text, sizeof text, "");
        else
            settings_format_value(e, 0, text, sizeof text);  // the stored text
        // The text is set on every keystroke, but the row reports 2 only when the field is left
        // after an edit. The caller therefore saves once per edit, not once per character.
        if (ImGui::InputText(label, text, sizeof text)) settings_set_text(e->section, e->key, text);
        return ImGui::IsItemDeactivatedAfterEdit() ? 2 : 0;
    }
    }
    // Only a set that returns 1 is reported as a change to save; any other result returns 0.
    if (changed && settings_set_int(e->section, e->key, chosen) == 1) return 1;
    return 0;
}

}  // namespace

//--------------------------------------------------------------------------------------------------
// [SECTION] The row
//--------------------------------------------------------------------------------------------------

void draw_setting_row(SettingEntry* e, const char* label, bool compact) {
    // A null label takes the catalogue label.
    if (!e) return;
    if (!label) label = setting_label(e->section, e->key);
    // For example "display.render_scale". It is the row's script target and the prefix for its
    // combo options.
    const std::string id = std::string(e->section) + "." + e->key;
    const RowLock lock = setting_row_lock(e);
    const int32_t value = lock.locked ? lock.shown : e->stored_value.load();
    // Compact rows are never wide, whatever the width.
    const bool wide = !compact && kWideRowFontHeights * ImGui::GetFontSize() <= ImGui::GetContentRegionAvail().x;

    // The entry pointer scopes the IDs, so the shared "##value" label cannot collide between rows.
    ImGui::PushID(e);
    if (!wide) ImGui::TextDisabled("%s", label);
    ImGui::BeginDisabled(lock.locked);
    // A narrow row has already drawn its label as disabled text, so the widget gets a hidden
    // label.
    const int change = draw_widget(e, wide ? label : "##value", wide, value, id);
    ImGui::EndDisabled();
    // Both this registration and show_row_help act on the last item. They must therefore come
    // right after the widget, before any note is drawn.
    pcui::register_script_target(id);
    show_row_help(e->help, label);
    // Both a number change (1) and a finished text edit (2) save once.
    if (change != 0) save_after_change();

    if (lock.locked) {
        draw_locked_note(lock.variable);
    } else if (e->next_start && !compact) {
        if (wide) ImGui::SameLine();
        ImGui::TextDisabled("(on Play)");
    }
    ImGui::PopID();
}

void draw_setting_rows(const char* section, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        // Keys missing from the catalogue are skipped without a row.
        if (SettingEntry* entry = settings_find(section, key)) draw_setting_row(entry, nullptr, false);
    }
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Per-category reset
//--------------------------------------------------------------------------------------------------

void draw_reset_category(const char* label, std::initializer_list<const char*> sections) {
    constexpr const char* kTitle = "Reset this category?";
    // The label scopes the IDs, so pages with several reset buttons get distinct popups under the
    // same title.
    ImGui::PushID(label);
    if (pcui::script_button(label)) ImGui::OpenPopup(kTitle);
    const float s = pcui::ui_scale();
    pcui::limit_next_popup(0, 0);
    if (ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        pcui::wrapped_text(
            "Restore factory defaults for this category? Other settings, installed mods and saves stay "
            "as they are. Graphics factory defaults differ from Original and Modern presets.",
            440 * s);
        if (pcui::script_button("Reset category", "settings.reset-category.confirm")) {
            // Every catalogue entry is compared with each listed section. All matches are reset
            // first, then saved once.
            for (int i = 0; i < settings_count(); ++i) {
                const SettingEntry* e = settings_entry_at(i);
                for (const char* section : sections) {
                    if (std::strcmp(e->section, section) == 0) settings_reset(e->section, e->key);
                }
            }
            save_after_change();
            // The popup closes only after the resets and the save.
            ImGui::CloseCurrentPopup();
        }
        pcui::popup_cancel_button("settings.reset-category.cancel");
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

}  // namespace app
