// theme: the launcher's fonts, colours and sizes, scaled by the UI scale (ui.scale).
#pragma once

#include <string>
#include <vector>

struct ImFont;
struct ImFontAtlas;

namespace pcui {

struct Fonts {
    ImFont* regular = nullptr;  // 17 px; the UI library's built-in font when no file loads
    ImFont* heading = nullptr;  // bold condensed, 22 px; the regular font when missing
    ImFont* bold = nullptr;     // 17 px; the regular font when missing
};

// The fonts loaded by load_fonts (all null before).
const Fonts& fonts();

// Adds the first of `paths` that exists (as a regular file) and loads, at `size` pixels; null when
// none does.
ImFont* add_first_font(ImFontAtlas& atlas, const std::vector<std::string>& paths, float size);

// Loads the regular, heading and bold fonts into the current UI context.
void load_fonts();

// Applies the dark base style, the launcher's sizes and colours, then scales every size and the
// font by `scale`.
void apply_theme(float scale);

// Re-applies the theme when `scale` differs from the scale applied last. True when it did.
bool update_theme_scale(float scale);

// ui.scale as a factor (100 % = 1).
float ui_scale_setting();

// The scale the theme was last applied at (1 before the first time): `s` of the page layouts.
float ui_scale();

}  // namespace pcui
