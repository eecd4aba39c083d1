// graphics_page.cpp: the Graphics category.
#include "imgui.h"
#include "settings/pages/settings_pages.h"
#include "settings/store.h"
#include "ui/setting_row.h"
#include "ui/widgets.h"

namespace app {

// The experience line comes first. Each collapsing header draws its rows only while expanded.
void draw_graphics_page(pcui::frame_request&) {
    draw_experience();
    pcui::section_heading("Graphics and display");
    draw_setting_rows("display", {"fullscreen", "aspect", "render_scale", "brightness"});
    if (pcui::collapsing_header("Image quality", "graphics.quality"))
        draw_setting_rows("display", {"filter", "msaa", "texture_mips", "anisotropy", "vsync"});
    if (pcui::collapsing_header("Original visual effects", "graphics.effects"))
        draw_setting_rows("display", {"vignette", "vignette_strength", "color_tint", "scratches"});
    // The && short-circuits, so the header is not drawn at all unless aspect is 2 or more; the
    // presets write 0 for 4:3 and 2 for widescreen.
    if (settings_get_int("display", "aspect", 0) >= 2 &&
        pcui::collapsing_header("Widescreen framing", "graphics.widescreen")) {
        draw_setting_rows("display", {"widescreen_hud", "widescreen_cutscenes", "widescreen_side_fill"});
        pcui::note_text(
            "Auto chooses 16:9 or 16:10. Wider ratios are experimental. Original framing preserves the game's "
            "cutscene composition.");
    }
    if (pcui::collapsing_header("Advanced graphics", "graphics.advanced")) {
        draw_setting_rows("display", {"window_width", "window_height", "widescreen_fov_cap", "gamma"});
        // Resets the whole display section, not only the rows under this header.
        draw_reset_category("Reset graphics to factory defaults", {"display"});
        pcui::note_text(
            "Custom window dimensions do not change internal render resolution. The field-of-view limit only "
            "affects very wide screens.");
    }
}

}  // namespace app
