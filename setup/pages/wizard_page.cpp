// The setup wizard's page: three steps, the location rows with the system file dialogs, and the
// footer. The rules it follows live in wizard.cpp.
#include <SDL3/SDL.h>

#include "app/entry.h"
#include "app/versions.h"
#include "setup/pages/screens.h"
#include "setup/runner.h"
#include "setup/wizard.h"
#include "ui/popups.h"
#include "ui/script.h"
#include "ui/widgets.h"

namespace app {

namespace {

// SDL's dialog callback: the userdata is the row's path buffer, and the filter index is ignored.
void SDLCALL dialog_done(void* target, const char* const* paths, int) {
    on_path_picked(static_cast<char*>(target), paths);
}

// An empty buffer gives no start location, so the dialog opens where the system chooses.
const char* start_location(const char* buffer) { return buffer[0] ? buffer : nullptr; }

}  // namespace

// One location row: label, text field, and the buttons that open the system dialogs.
void path_field(const char* label, const char* control_id, char (&buffer)[kPathBufferSize], bool offer_disc_image) {
    // The ID scope keeps "##path" and the button labels apart between rows; "setup.install"
    // appears in steps one and three, which are never drawn in the same frame.
    ImGui::PushID(control_id);
    ImGui::TextUnformatted(label);
    ImGui::SetNextItemWidth(-FLT_MIN);
    // The field edits the buffer in place, within kPathBufferSize bytes.
    ImGui::InputText("##path", buffer, kPathBufferSize);
    pcui::register_script_target(control_id);
    if (offer_disc_image) {
        // Static so the filter array stays valid while the dialog is open after this frame; the
        // count 2 matches its entries.
        static const SDL_DialogFileFilter filters[] = {{"Disc images", "iso;xiso"}, {"All files", "*"}};
        if (ImGui::Button("Choose disc image"))
            SDL_ShowOpenFileDialog(dialog_done, buffer, nullptr, filters, 2, start_location(buffer), false);
        const char* folder_label = "Choose extracted folder";
        // The folder button joins the disc-image button's line only with 220 pixels to spare
        // beyond its label; otherwise it wraps.
        if (ImGui::GetContentRegionAvail().x > ImGui::CalcTextSize(folder_label).x + 220.0f) ImGui::SameLine();
        if (ImGui::Button(folder_label))
            SDL_ShowOpenFolderDialog(dialog_done, buffer, nullptr, start_location(buffer), false);
    } else if (ImGui::Button("Change folder")) {
        SDL_ShowOpenFolderDialog(dialog_done, buffer, nullptr, start_location(buffer), false);
    }
    ImGui::PopID();
}

namespace {

// Step one: the game copy, an optional existing installation, and the version found there.
void draw_step_one(SetupWizard& wizard) {
    pcui::wrapped_text(
        "Choose your USA Xbox copy of Tarvo: Kelmar. Setup builds the PC game locally; your game files "
        "stay on this computer.");
    path_field("Your game copy", "setup.dump", wizard.dump_path, true);
    if (ImGui::CollapsingHeader("Use an existing installation"))
        path_field("Installation folder", "setup.install", wizard.install_path, false);
    // found_version is refreshed by update_found_installation at the start of every wizard frame.
    if (!wizard.found_version.empty()) {
        std::string found = "Found v" + wizard.found_version + ". Your current settings, saves and mods will be kept.";
        pcui::wrapped_text(found.c_str());
    }
    pcui::wrapped_text(
        "A system file picker opens when choosing files. On Steam Deck you may need Desktop Mode for "
        "this step.");
}

// experience_modern is 1 for Modern and 0 for Original; each radio button sets its value when
// clicked.
void draw_step_two(SetupWizard& wizard) {
    if (pcui::script_radio_button("Modern - recommended", wizard.experience_modern == 1, "setup.modern"))
        wizard.experience_modern = 1;
    pcui::wrapped_text(
        "Widescreen and sharper 2x graphics, with the game's original visual style. Upscaled Original "
        "Textures and downloadable texture packs are optional.");
    ImGui::Spacing();
    if (pcui::script_radio_button("Original", wizard.experience_modern == 0, "setup.original"))
        wizard.experience_modern = 0;
    pcui::wrapped_text(
        "Original 4:3 proportions, 480p rendering and original textures, with console-style graphics "
        "effects.");
    ImGui::Spacing();
    pcui::wrapped_text(
        "You can change experience or individual settings later. Both experiences keep the same game "
        "speed and content.");
}

void draw_step_three(SetupWizard& wizard) {
    bool modern = wizard.experience_modern == 1;
    // Checked every frame: picking Original clears an HD choice made earlier, so it cannot reach
    // the install.
    if (!modern) wizard.hd_textures = false;
    ImGui::Text("Experience: %s", modern ? "Modern" : "Original");
    if (modern) {
        pcui::script_checkbox("Upscaled Original Textures (optional)", &wizard.hd_textures, "setup.hd");
        pcui::wrapped_text(
            "Generates higher-resolution versions of the original textures from your game copy on "
            "this PC. Adds several minutes and 15 GiB of working space. You can do this later in Mods.");
    }
    pcui::wrapped_text(
        "Downloadable texture packs and language mods are available in Mods after setup. No optional "
        "downloads are started automatically.");
    if (ImGui::CollapsingHeader("Change locations")) {
        path_field("Installation location", "setup.install", wizard.install_path, false);
        path_field("Game data and saves location", "setup.data", wizard.data_path, false);
    }
    // The buffers are shown exactly as typed, even when empty.
    std::string where = std::string("Game: ") + wizard.install_path + "\nData and saves: " + wizard.data_path;
    pcui::wrapped_text(where.c_str());
    // review_frame supplies this frame's line about the chosen locations and free space.
    std::string review_line = review_frame(wizard);
    pcui::wrapped_text(review_line.c_str());
    // Forgetting the last review's key and result disables "Set up game" until a new review
    // succeeds; the button is hidden while a review runs.
    if (!review_running(wizard) && ImGui::SmallButton("Recheck space")) {
        wizard.review_done_key.clear();
        wizard.review_ok = false;
    }
    pcui::wrapped_text(
        "Setup may take several minutes. It checks your copy before building; details and progress "
        "stay visible.");
}

// A path counts as set when its buffer's first character is non-zero.
bool all_paths_set(const SetupWizard& wizard) {
    return wizard.dump_path[0] && wizard.install_path[0] && wizard.data_path[0];
}

// After "Use existing game": a refusal stays on the wizard with its reason, an unusable
// installation (or an update that could not start) goes to the repair page, an update shows its
// progress by itself, and a ready game goes to the launcher.
void show_existing_game_outcome(ExistingGame outcome) {
    if (outcome == ExistingGame::needs_repair) setup_pages().state = SetupScreenState::Repair;
    // None hands the window back to the launcher; other outcomes keep the state as it is.
    if (outcome == ExistingGame::ready) setup_pages().state = SetupScreenState::None;
}

// same_line puts SameLine before each button except the first shown, so the row stays aligned
// whichever buttons appear. A found installation replaces Continue and Set up with a single use or
// update button. Example: step 0 with nothing found shows Continue and Quit; step 2 with nothing
// found shows Set up game, Back and Quit.
void draw_footer(SetupWizard& wizard, pcui::frame_request& request) {
    bool found = !wizard.found_version.empty();
    bool first = true;
    auto same_line = [&first] {
        if (!first) ImGui::SameLine();
        first = false;
    };
    if (found) {
        same_line();
        // The label says "Update" when this app's setup files are newer than the found version;
        // both paths call use_existing_installation.
        bool newer = version_newer(entry_state().setup_files_version, wizard.found_version);
        if (pcui::script_button(newer ? "Update existing game" : "Use existing game", "setup.use"))
            show_existing_game_outcome(use_existing_installation());
    }
    if (wizard.wizard_step == 2 && !found) {
        same_line();
        // Disabled until all three paths are set and a finished review reported OK.
        ImGui::BeginDisabled(!all_paths_set(wizard) || review_running(wizard) || !wizard.review_ok);
        if (pcui::script_button("Set up game", "setup.start")) start_install_from_wizard();
        ImGui::EndDisabled();
    }
    // Continue needs all three paths on steps one and two alike.
    if (wizard.wizard_step < 2 && !found) {
        same_line();
        ImGui::BeginDisabled(!all_paths_set(wizard));
        if (pcui::script_button("Continue", "setup.next")) ++wizard.wizard_step;
        ImGui::EndDisabled();
    }
    if (wizard.wizard_step > 0) {
        same_line();
        if (pcui::script_button("Back", "setup.back")) --wizard.wizard_step;
    }
    same_line();
    if (pcui::script_button("Quit")) request.quit = true;
}

}  // namespace

// The found installation is refreshed before drawing, so the step text and the footer agree within
// a frame. Any step from 2 up draws step three.
void draw_setup_wizard(pcui::frame_request& request, float width, float height) {
    SetupWizard& wizard = setup_wizard();
    update_found_installation(wizard);
    pcui::begin_app_page("SET UP YOUR GAME", width, height);
    ImGui::Text("Step %d of 3", wizard.wizard_step + 1);
    switch (wizard.wizard_step) {
    case 0: draw_step_one(wizard); break;
    case 1: draw_step_two(wizard); break;
    default: draw_step_three(wizard); break;
    }
    const std::string& notice = setup_session().setup_error;
    if (!notice.empty()) pcui::wrapped_text(notice.c_str());
    ImGui::EndChild();
    // The hint sits under the body on step three while the review has not passed: one text while
    // it runs, another after it fails.
    if (wizard.wizard_step == 2 && !wizard.review_ok)
        ImGui::TextUnformatted(review_running(wizard)
                                   ? "Checking space before setup..."
                                   : "Check the location / free-space message above before starting.");
    draw_footer(wizard, request);
    // The back shortcut steps back like the Back button and is ignored on step one.
    if (wizard.wizard_step > 0 && pcui::back_shortcut_pressed()) --wizard.wizard_step;
    ImGui::End();
}

}  // namespace app
