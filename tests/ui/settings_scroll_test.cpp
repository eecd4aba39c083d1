// The settings screen drawn without a window: each category scrolls on its own.
#include <gtest/gtest.h>

#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "support/test_support.h"
#include "ui/launcher_screen.h"
#include "ui/theme.h"

namespace {

// At 420 pixels high the Graphics page overflows its content region, which the test relies on.
constexpr float kWidth = 1100, kHeight = 420;

// Runs Dear ImGui without a window: IniFilename is cleared so no layout file is read or written,
// and the font atlas is built because NewFrame needs one.
struct HeadlessUi {
    HeadlessUi() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.Fonts->AddFontDefault();
        io.Fonts->Build();
        pcui::apply_theme(1.0f);
    }
    ~HeadlessUi() { ImGui::DestroyContext(); }

    // Each frame sets the display size and frame time before NewFrame and then draws the whole
    // launcher screen.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            ImGuiIO& io = ImGui::GetIO();
            io.DisplaySize = ImVec2(kWidth, kHeight);
            io.DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            pcui::frame_request request;
            app::draw_launcher_screen(request, kWidth, kHeight);
            ImGui::Render();
        }
    }

    // The content region of the category on screen.
    static ImGuiWindow* content() {
        // Keeps the last active window whose name contains "settings content", or nullptr if none
        // was drawn.
        ImGuiWindow* found = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (w->WasActive && std::string(w->Name).find("settings content") != std::string::npos) found = w;
        }
        return found;
    }
};

void open_category(int category) {
    app::SettingsPageState& page = app::settings_page();
    page.settings_open = true;
    page.category = category;
    // category_changed tells the page that a different category was just picked.
    page.category_changed = true;
}

TEST(SettingsScroll, EachCategoryKeepsItsOwnScrollPosition) {
    testing_support::TempDir home;
    testing_support::ScopedEnv data("TARVO_DATA", home.path().string());
    testing_support::ScopedEnv settings("RECOMP_SETTINGS", "none");
    HeadlessUi ui;
    open_category(app::kCategoryGraphics);
    ui.frames(3);
    ImGuiWindow* graphics = HeadlessUi::content();
    ASSERT_NE(graphics, nullptr);
    ASSERT_GT(graphics->ScrollMax.y, 0) << "the Graphics page must overflow this window";
    // SetScrollY applies on the next frame, so two more frames run before the scroll position is
    // read.
    ImGui::SetScrollY(graphics, graphics->ScrollMax.y);
    ui.frames(2);
    const float scrolled = graphics->Scroll.y;
    ASSERT_GT(scrolled, 0);

    open_category(app::kCategoryLanguage);
    ui.frames(3);
    ImGuiWindow* language = HeadlessUi::content();
    ASSERT_NE(language, nullptr);
    EXPECT_GT(language->ScrollMax.y, 0) << "the Language page must be able to scroll";
    EXPECT_EQ(language->Scroll.y, 0) << "a category opens at its own position, not where the last one was left";

    open_category(app::kCategoryGraphics);
    ui.frames(3);
    // Going back to Graphics must restore the position it was left at, not the Language page's
    // zero.
    EXPECT_EQ(HeadlessUi::content()->Scroll.y, scrolled);
}

}  // namespace
