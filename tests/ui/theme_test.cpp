// Fonts and theme: the first font file that loads wins, and the theme follows the UI scale.
#include <gtest/gtest.h>

#include "imgui.h"
#include "support/test_support.h"
#include "ui/theme.h"

namespace {

// Creates an ImGui context for the test's scope and destroys it at the end, so the font atlas and
// style exist while the test runs and each test starts from a fresh context.
struct UiContext {
    UiContext() { ImGui::CreateContext(); }
    ~UiContext() { ImGui::DestroyContext(); }
};

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(Fonts, TakesTheFirstFileThatLoads) {
    // The system DejaVu file is the only candidate that can load, so the test is skipped where it
    // is absent.
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "needs " << kDejaVu;
    UiContext ui;
    testing_support::TempDir dir;
    // Each file before the real font fails in its own way: a missing path, a folder with a font
    // name, plain text, and 4096 filler bytes.
    testing_support::write_file(dir / "garbage.ttf", "this is not a font");
    testing_support::write_file(dir / "noise.ttf", std::string(4096, '\x01'));
    std::filesystem::create_directories(dir / "folder.ttf");
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    const std::vector<std::string> paths = {(dir / "missing.ttf").string(), (dir / "folder.ttf").string(),
                                            (dir / "garbage.ttf").string(), (dir / "noise.ttf").string(), kDejaVu};
    // The loader has to skip the four bad candidates and add exactly one font, the last path, at
    // 17 pixels.
    ImFont* font = pcui::add_first_font(atlas, paths, 17);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(atlas.Fonts.Size, 1);
    // A list where nothing loads returns nullptr and adds nothing to the atlas, so the count stays
    // at the one font added above.
    EXPECT_EQ(pcui::add_first_font(atlas, {paths[0], paths[2]}, 17), nullptr);
    EXPECT_EQ(atlas.Fonts.Size, 1);
}

TEST(Theme, ScalesSizesAndFontsWithTheUiScale) {
    UiContext ui;
    pcui::apply_theme(1.0f);
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_FLOAT_EQ(style.WindowPadding.x, 22);
    EXPECT_FLOAT_EQ(style.FramePadding.y, 10);
    EXPECT_FLOAT_EQ(style.WindowRounding, 0);
    EXPECT_FLOAT_EQ(style.FrameBorderSize, 1);
    EXPECT_FLOAT_EQ(style.Colors[ImGuiCol_TabSelected].x, 0.553f);
    // Asking for the scale already in use reports no change.
    EXPECT_FALSE(pcui::update_theme_scale(1.0f));

    EXPECT_TRUE(pcui::update_theme_scale(1.5f));
    // At 1.5 the 22-point window padding becomes 22 × 1.5 = 33.
    EXPECT_FLOAT_EQ(style.WindowPadding.x, 33);
    EXPECT_FLOAT_EQ(style.ChildRounding, 7);  // whole points
    EXPECT_FLOAT_EQ(style.FontScaleMain, 1.5f);
    EXPECT_FLOAT_EQ(pcui::ui_scale(), 1.5f);
    // Scaling again starts from the unscaled sizes, not from the scaled ones.
    EXPECT_TRUE(pcui::update_theme_scale(0.6f));
    EXPECT_FLOAT_EQ(style.ItemSpacing.x, 7);
}

}  // namespace
