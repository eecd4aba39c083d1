/*
 * Draws the self-install page each frame from the shared SelfInstall state. It returns false and
 * draws nothing unless an install is needed. A folder picked in the native dialog is posted by the
 * dialog's callback and applied by take_install_folder at the start of a later frame. The INSTALL
 * button hands off to press_install, and once install.installed is set the page asks the window to
 * quit.
 */
#include "app/pages/install_page.h"

#include <SDL3/SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/self_install.h"
#include "ui/page_parts.h"
#include "ui/script.h"

namespace app {

namespace {

// SDL passes a null list on error and a list whose first entry is null on cancel; neither posts
// anything. The choice goes through post_install_folder and is not written to SelfInstall here.
void SDLCALL folder_chosen(void*, const char* const* paths, int) {
    if (paths && paths[0]) post_install_folder(paths[0]);
}

void draw_folder_row(SelfInstall& install, bool installing) {
    ImGui::TextUnformatted("Keep the app in");
    char buffer[1024];
    // A folder longer than the buffer is cut short in the field, and an edit then stores the cut
    // text.
    std::snprintf(buffer, sizeof buffer, "%s", install.folder.c_str());
    const char* change = "Change...";
    const float change_width = ImGui::CalcTextSize(change).x + 2 * ImGui::GetStyle().FramePadding.x;
    ImGui::BeginDisabled(installing);
    // Leaves room for the Change button and its spacing on the same line, but never narrows the
    // field below 120.
    ImGui::SetNextItemWidth(
        std::max(120.0f, ImGui::GetContentRegionAvail().x - change_width - ImGui::GetStyle().ItemSpacing.x));
    // InputText returns true on each edit, so install.folder follows the typing live.
    if (ImGui::InputText("##home", buffer, sizeof buffer)) install.folder = buffer;
    pcui::register_script_target("install.folder");
    ImGui::SameLine();
    if (ImGui::Button(change))
        SDL_ShowOpenFolderDialog(folder_chosen, nullptr, nullptr,
                                 install.folder.empty() ? nullptr : install.folder.c_str(), false);
    ImGui::EndDisabled();
}

}  // namespace

bool draw_install_page(pcui::frame_request& request, float width, float height) {
    SelfInstall& install = self_install();
    if (!install.needed) return false;
    // Applied before drawing, so a folder chosen in the dialog shows in the field this frame.
    take_install_folder(install);
    // The page is still drawn for this frame after the quit request.
    if (install.installed) request.quit = true;
    const bool installing = install.running;

    pcui::begin_app_page("INSTALL TARVO RECOMPILED", width, height);
    char intro[512];
    std::snprintf(intro, sizeof intro,
                  "The app keeps itself in a folder of your choice, as %s, so that its updates and a Steam shortcut "
                  "always find it. On the next screen it builds the game from your own copy of Tarvo: Kelmar, in a "
                  "folder you choose there.",
                  kAppFileName);
    pcui::wrapped_text(intro);
    pcui::wrapped_text(
        "No menu entry or desktop shortcut is made. To open the app again, open that file, or add it to "
        "Steam once the game is built.");
    draw_folder_row(install, installing);
    error_text(install.message.c_str());
    if (installing) ImGui::TextUnformatted("Installing...");
    // Closes the child region begun by begin_app_page, so the buttons below sit outside it.
    ImGui::EndChild();

    const float font = ImGui::GetFontSize();
    ImGui::BeginDisabled(installing || install.folder.empty());
    const ImVec2 install_size(10 * font, 1.8f * ImGui::GetFrameHeight());
    // The !installing test also holds when a press lands while the button is disabled.
    if (pcui::script_primary_button("INSTALL", "install.start", install_size, 26) && !installing)
        press_install(install);
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(installing);
    if (pcui::script_button("Quit")) request.quit = true;
    ImGui::EndDisabled();
    // Ends the window that begin_app_page began.
    ImGui::End();
    return true;
}

}  // namespace app
