/*
 * Loads the launcher's fonts from fixed lists of system paths, falling back to the UI library's
 * built-in font, and builds the style from fixed sizes and a colour table scaled by ui.scale.
 * load_fonts fills g_fonts, which the widgets read through fonts(), so it must run inside a UI
 * context before any page draws. apply_theme records its scale in g_applied_scale.
 * update_theme_scale compares against that value to rebuild the style only on a change, and
 * ui_scale reports it.
 */
#include "ui/theme.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include <stb/stb_truetype.h>

#include "imgui.h"
#include "settings/store.h"
#include "ui/palette.h"

namespace pcui {

namespace {

Fonts g_fonts;
// 0 means the theme has not been applied yet, and ui_scale reports 1 for that case.
float g_applied_scale = 0.0f;

constexpr float kBodySize = 17.0f;
constexpr float kHeadingSize = 22.0f;

// Each list is tried in order, and the first path that passes font_file_loads and is accepted by
// the atlas wins.
const std::vector<std::string> kRegularFonts = {
    "/System/Library/Fonts/Supplemental/Arial.ttf",
    "/System/Library/Fonts/Helvetica.ttc",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
};
const std::vector<std::string> kHeadingFonts = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf",
    "/usr/share/fonts/TTF/DejaVuSansCondensed-Bold.ttf",
};
const std::vector<std::string> kBoldFonts = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf",
};

struct SlotColour {
    ImGuiCol slot;
    ImVec4 colour;
};

// Set over the dark base style, so any slot not listed here keeps its StyleColorsDark colour.
const SlotColour kColours[] = {
    {ImGuiCol_Text, {0.914f, 0.875f, 0.784f, 1.0f}},
    {ImGuiCol_TextDisabled, {0.753f, 0.718f, 0.651f, 1.0f}},
    {ImGuiCol_WindowBg, {0.086f, 0.082f, 0.075f, 1.0f}},
    {ImGuiCol_ChildBg, {0.141f, 0.129f, 0.118f, 1.0f}},
    {ImGuiCol_PopupBg, {0.140f, 0.125f, 0.110f, 1.0f}},
    {ImGuiCol_Border, {0.318f, 0.294f, 0.255f, 1.0f}},
    {ImGuiCol_Separator, {0.318f, 0.294f, 0.255f, 1.0f}},
    {ImGuiCol_FrameBg, {0.150f, 0.135f, 0.115f, 1.0f}},
    {ImGuiCol_FrameBgHovered, {0.240f, 0.200f, 0.160f, 1.0f}},
    {ImGuiCol_FrameBgActive, {0.300f, 0.250f, 0.190f, 1.0f}},
    {ImGuiCol_TitleBg, {0.160f, 0.140f, 0.120f, 1.0f}},
    {ImGuiCol_TitleBgCollapsed, {0.160f, 0.140f, 0.120f, 1.0f}},
    {ImGuiCol_TitleBgActive, {0.360f, 0.160f, 0.130f, 1.0f}},
    {ImGuiCol_CheckMark, kGold},
    {ImGuiCol_SliderGrab, kGold},
    {ImGuiCol_SliderGrabActive, {0.940f, 0.770f, 0.410f, 1.0f}},
    {ImGuiCol_Button, {0.188f, 0.169f, 0.145f, 1.0f}},
    {ImGuiCol_ButtonHovered, {0.300f, 0.250f, 0.190f, 1.0f}},
    {ImGuiCol_ButtonActive, {0.400f, 0.300f, 0.190f, 1.0f}},
    {ImGuiCol_Header, {0.360f, 0.160f, 0.130f, 1.0f}},
    {ImGuiCol_HeaderHovered, {0.480f, 0.210f, 0.170f, 1.0f}},
    {ImGuiCol_TabHovered, {0.480f, 0.210f, 0.170f, 1.0f}},
    {ImGuiCol_HeaderActive, {0.550f, 0.176f, 0.165f, 1.0f}},
    {ImGuiCol_Tab, {0.160f, 0.140f, 0.120f, 1.0f}},
    {ImGuiCol_TabDimmed, {0.160f, 0.140f, 0.120f, 1.0f}},
    {ImGuiCol_TabSelected, {0.553f, 0.176f, 0.165f, 1.0f}},
    {ImGuiCol_TabDimmedSelected, {0.553f, 0.176f, 0.165f, 1.0f}},
    {ImGuiCol_TabSelectedOverline, kGold},
    {ImGuiCol_TabDimmedSelectedOverline, kGold},
    {ImGuiCol_NavCursor, kGold},
    {ImGuiCol_TextSelectedBg, {0.840f, 0.680f, 0.320f, 0.35f}},
};

}  // namespace

const Fonts& fonts() { return g_fonts; }

namespace {

// 64 MiB (64 << 20 bytes); font_file_loads reads the whole file into memory, so anything larger is
// refused.
constexpr uintmax_t kLargestFontFile = 64u << 20;

// True when `path` is a regular file that holds a font the UI library can read. Checked here
// because the UI library treats a broken font file as a programming error, not a missing font.
bool font_file_loads(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    // A size error, a file of 100 bytes or fewer, or a file over the cap all count as unloadable.
    if (ec || size <= 100 || size > kLargestFontFile) return false;
    std::string data(size, '\0');
    std::ifstream in(path, std::ios::binary);
    if (!in.read(data.data(), std::streamsize(size))) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // Index 0 takes the first face of a collection file; a negative offset means the data is not a
    // font.
    const int offset = stbtt_GetFontOffsetForIndex(bytes, 0);
    stbtt_fontinfo info;
    return offset >= 0 && stbtt_InitFont(&info, bytes, offset) != 0;
}

}  // namespace

ImFont* add_first_font(ImFontAtlas& atlas, const std::vector<std::string>& paths, float size) {
    ImFontConfig config;
    // With this flag, the atlas returns null for a file it cannot use instead of stopping on an
    // assertion.
    config.Flags |= ImFontFlags_NoLoadError;
    for (const auto& path : paths) {
        if (!font_file_loads(path)) continue;
        // A null result falls through to the next path in the list.
        if (ImFont* font = atlas.AddFontFromFileTTF(path.c_str(), size, &config)) return font;
    }
    return nullptr;
}

void load_fonts() {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    g_fonts.regular = add_first_font(atlas, kRegularFonts, kBodySize);
    // The built-in font is requested at the body size so that it lines up with the file fonts.
    if (!g_fonts.regular) {
        ImFontConfig config;
        config.SizePixels = kBodySize;
        g_fonts.regular = atlas.AddFontDefault(&config);
    }
    g_fonts.heading = add_first_font(atlas, kHeadingFonts, kHeadingSize);
    // The fallback is the 17 px regular font; heading_text and primary_button push an explicit
    // size, so headings still get their size.
    if (!g_fonts.heading) g_fonts.heading = g_fonts.regular;
    g_fonts.bold = add_first_font(atlas, kBoldFonts, kBodySize);
    if (!g_fonts.bold) g_fonts.bold = g_fonts.regular;
    ImGui::GetIO().FontDefault = g_fonts.regular;
}

void apply_theme(float scale) {
    // A fresh style is built each time because ScaleAllSizes multiplies. Scaling GetStyle() in
    // place at 1.5 twice would give 2.25.
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(22, 18);
    style.FramePadding = ImVec2(12, 10);
    style.ItemSpacing = ImVec2(12, 10);
    style.WindowRounding = 0;
    style.ChildRounding = 5;
    style.FrameRounding = 3;
    style.GrabRounding = 3;
    style.TabRounding = 3;
    style.FrameBorderSize = 1;
    for (const auto& c : kColours) style.Colors[c.slot] = c.colour;
    style.ScaleAllSizes(scale);
    // With FontScaleMain set to the scale, body text at scale 1.25 is drawn at 17 × 1.25 = 21.25
    // px.
    style.FontSizeBase = kBodySize;
    style.FontScaleMain = scale;
    ImGui::GetStyle() = style;
    g_applied_scale = scale;
}

// The percentage is an integer, and 100 is the fallback passed in; for example, 125 becomes 1.25.
float ui_scale_setting() { return float(app::settings_get_int("ui", "scale", 100)) / 100.0f; }

float ui_scale() { return g_applied_scale > 0 ? g_applied_scale : 1.0f; }

bool update_theme_scale(float scale) {
    // An exact float comparison is enough here: the same setting always produces the same
    // quotient, so the style is rebuilt only when ui.scale actually changes.
    if (scale == g_applied_scale) return false;
    apply_theme(scale);
    return true;
}

}  // namespace pcui
