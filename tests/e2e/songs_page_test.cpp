// The Songs page under a virtual X server: real tagged music files made here with the audio tools,
// songs switched and given a mode by their script ids (library.txt rewritten), and a profile's
// Beatbox edited (its file rewritten), with a FIFO among the profiles that must not hang the page.
#include <sys/stat.h>

#include "songs/library.h"
#include "ui_fixture.h"

namespace ui_e2e {
namespace {

void run_tool(const std::vector<std::string>& argv) {
    RunOptions options;
    options.env = {{"PATH", "/usr/bin:/bin"}};
    const RunResult r = run_program(argv, options);
    ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.err;
}

// Clicks on the given ids 400 ms apart, a screenshot into `shot`, then quit.
std::string steps(const std::vector<std::string>& ids, const fs::path& shot) {
    std::string script;
    int t = 400;
    for (const std::string& id : ids) {
        script += std::to_string(t) + ":ui:" + id + ";";
        t += 400;
    }
    return script + std::to_string(t + 200) + ":shot:" + shot.string() + ";" + std::to_string(t + 800) + ":quit";
}

class SongsPage : public LauncherWindow {
protected:
    fs::path songs = data / "songs";
    fs::path song_state = data / "song-state";

    SongsPage() {
        install_stand_in_game();
        // No update check: its panel would appear above the page while the script clicks.
        write_file(settings_file, "[launcher]\ncheck_updates = false\n");
    }

    // One second of tone in the three tagged formats, each tagged by its own encoder.
    void make_tagged_songs() {
        fs::create_directories(songs / "Album Folder");
        const std::string wav = (home / "tone.wav").string();
        run_tool({"/usr/bin/sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1", "sine", "440"});
        run_tool({"/usr/bin/lame", "--quiet", "--tt", "Mp3 Title", "--ta", "Mp3 Artist", "--tl", "Mp3 Album", wav,
                  (songs / "one.mp3").string()});
        run_tool({"/usr/bin/flac", "--silent", "-T", "TITLE=Flac Title", "-T", "ARTIST=Flac Artist", wav, "-o",
                  (songs / "Album Folder/two.flac").string()});
        run_tool({"/usr/bin/oggenc", "--quiet", "-t", "Ogg Title", "-a", "Ogg Artist", wav, "-o",
                  (songs / "three.ogg").string()});
    }
};

TEST_F(SongsPage, SongsAndABeatboxAreChosenByScriptIdsAndWritten) {
    ASSERT_NO_FATAL_FAILURE(make_tagged_songs());
    const std::string mp3 = (songs / "one.mp3").string(), flac = (songs / "Album Folder/two.flac").string(),
                      ogg = (songs / "three.ogg").string();
    const std::string mp3_id = app::song_id(mp3), flac_id = app::song_id(flac), ogg_id = app::song_id(ogg);
    fs::create_directories(song_state);
    // The first profile in the list is a FIFO: selecting it must neither block nor be written.
    ASSERT_EQ(mkfifo((song_state / "Aaa.txt").c_str(), 0600), 0);
    write_file(song_state / "Ann.txt",
               "# the game's\nretail 3 1\n"
               "b1 03 First\nb2 07 Second\nb3 0A Third\n");

    run(steps({"Songs", "songs.on." + flac_id, "songs.mode." + ogg_id, "songs.mode." + ogg_id + ".interactive",
               "songs.beatbox.profile", "songs.beatbox.profile.Ann", "songs.beatbox.on.b2", "songs.beatbox.down.b1"},
              home / "songs.bmp"));
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(logged("script target missing")) << log();

    EXPECT_EQ(read_file(song_state / "library.txt"),
              "# Your songs: which are in the game and how they play (written by the launcher's Songs page).\n"
              "# id on|off straight|interactive path\n" +
                  flac_id + " off straight " + flac + "\n" + mp3_id + " on straight " + mp3 + "\n" + ogg_id +
                  " on interactive " + ogg + "\n");
    EXPECT_EQ(read_file(song_state / "Ann.txt"),
              "# The Beatbox of profile Ann, changed on the launcher's Songs page: the next load of the profile "
              "follows it.\nretail 3 1\nlauncher 1\nb2 02 Second\nb1 07 First\nb3 0A Third\n");
    struct stat st {};
    ASSERT_EQ(lstat((song_state / "Aaa.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace ui_e2e
