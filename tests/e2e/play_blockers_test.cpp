// Play is blocked while an interrupted mod installation waits for recovery.
#include "ui_fixture.h"

namespace ui_e2e {
namespace {

TEST_F(LauncherWindow, AModJournalDropsAScriptedPlay) {
    install_stand_in_game();
    write_file(data / "mod-manager/journal.json", "{\"operation\": \"install\"}\n");
    run("300:ui:Play;300:play;2500:quit");
    EXPECT_EQ(result.status, 0) << log();
    EXPECT_TRUE(logged("[UI] launcher closed: quit\n")) << log();
    EXPECT_EQ(game_report(), "");

    // Without the journal the same script starts the game.
    fs::remove_all(data / "mod-manager");
    run("300:ui:Play;2500:quit");
    EXPECT_TRUE(logged("[UI] launcher closed: play\n")) << log();
    EXPECT_NE(game_report().find("arg=--no-launcher"), std::string::npos) << game_report();
}

}  // namespace
}  // namespace ui_e2e
