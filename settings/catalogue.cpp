// catalogue: the declarations of settings.ini, one constant row per key with its page label.
//
// Index:
// [SECTION] Control names and built-in bindings
// [SECTION] Row helpers
// [SECTION] Textures and display
// [SECTION] Input and gamepad tuning
// [SECTION] Launcher, debug switches and overlay
// [SECTION] Play-test recorder
// [SECTION] Language, songs and cheats
// [SECTION] Building the table and labels

#include "settings/catalogue.h"

#include <cstring>
#include <iterator>
#include <span>

// Declares settings.ini keys as constant data: grouped CatalogueRow arrays, each pairing a
// SettingDecl (section, key, type, default, range or choices, environment variable, a next-start
// flag and help) with the label a page shows. build_settings_catalogue copies the declarations
// into caller storage in a fixed order, generating one binding entry per control for the gamepad
// and keyboard sections between the input rows and the launcher rows. A static_assert ties the
// total to kSettingsCatalogueSize. setting_label finds a label by section and key across the
// labelled groups and falls back to the key.
#define TARVO_RESTORED_SONG_TITLE "Halfway to Gravel"
// Both macros are spliced into the song row's label and help by string-literal concatenation, and
// also exported below as kRestoredSongTitle and kRestoredSongPerformer, so the text is written
// once.
#define TARVO_RESTORED_SONG_PERFORMER "Minnow Junction"

namespace app {

//--------------------------------------------------------------------------------------------------
// [SECTION] Control names and built-in bindings
//--------------------------------------------------------------------------------------------------

const char* const kXboxControlNames[kXboxControlCount] = {
    "dpad_up",
    "dpad_down",
    "dpad_left",
    "dpad_right",
    "start",
    "back",
    "left_thumb",
    "right_thumb",
    "a",
    "b",
    "x",
    "y",
    "black",
    "white",
    "left_trigger",
    "right_trigger",
    "left_stick_up",
    "left_stick_down",
    "left_stick_left",
    "left_stick_right",
    "right_stick_up",
    "right_stick_down",
    "right_stick_left",
    "right_stick_right",
};

// Index for index with kXboxControlNames; both are sized kXboxControlCount, and reordering one
// without the other mislabels controls.
const char* const kXboxControlDisplayNames[kXboxControlCount] = {
    "D-pad up",
    "D-pad down",
    "D-pad left",
    "D-pad right",
    "Start",
    "Back",
    "Left stick click",
    "Right stick click",
    "A",
    "B",
    "X",
    "Y",
    "Black",
    "White",
    "Left trigger",
    "Right trigger",
    "Left stick up",
    "Left stick down",
    "Left stick left",
    "Left stick right",
    "Right stick up",
    "Right stick down",
    "Right stick left",
    "Right stick right",
};

// kDefaultPadControls holds indices into this table, so its order is part of the gamepad defaults;
// index 0 is "none".
const char* const kPadControlNames[kPadControlCount] = {
    "none",
    "south",
    "east",
    "west",
    "north",
    "back",
    "guide",
    "start",
    "left_stick_click",
    "right_stick_click",
    "left_shoulder",
    "right_shoulder",
    "dpad_up",
    "dpad_down",
    "dpad_left",
    "dpad_right",
    "misc1",
    "touchpad",
    "paddle1",
    "paddle2",
    "paddle3",
    "paddle4",
    "left_trigger",
    "right_trigger",
    "left_stick_up",
    "left_stick_down",
    "left_stick_left",
    "left_stick_right",
    "right_stick_up",
    "right_stick_down",
    "right_stick_left",
    "right_stick_right",
};

// dpad_up..dpad_right, start, back, left/right thumb, a, b, x, y, black, white, triggers.
const uint8_t kDefaultPadControls[kDigitalXboxControlCount] = {12, 13, 14, 15, 7, 5, 8, 9, 1, 2, 3, 4, 10, 11, 22, 23};

// Index for index with kXboxControlNames; each string is a comma-separated list, so the "a"
// control at index 8 starts with three inputs, "K, Space, Mouse1".
const char* const kDefaultKeyBindings[kXboxControlCount] = {
    "Numpad8",
    "Numpad2",
    "Numpad4",
    "Numpad6",
    "Enter",
    "Backspace",
    "LCtrl",
    "RCtrl",
    "K, Space, Mouse1",
    "L, LShift, Mouse2",
    "J",
    "I",
    "U",
    "O",
    "Q, Mouse4",
    "E, Mouse5",
    "W",
    "S",
    "A",
    "D",
    "Up",
    "Down",
    "Left",
    "Right",
};

// Pointers to the macro strings for other code that needs the song's title and performer.
const char* const kRestoredSongTitle = TARVO_RESTORED_SONG_TITLE;
const char* const kRestoredSongPerformer = TARVO_RESTORED_SONG_PERFORMER;

namespace {

//--------------------------------------------------------------------------------------------------
// [SECTION] Row helpers
//--------------------------------------------------------------------------------------------------

struct CatalogueRow {
    // The declaration copied into the settings table; only this part reaches storage.
    SettingDecl decl;
    // Not copied into storage, so setting_label finds it by scanning the rows again.
    const char* label;
};

// Named values for the next-start argument so each row reads kNextStart or kAtOnce rather than a
// bare true or false.
constexpr bool kNextStart = true;
// The false value of the same flag.
constexpr bool kAtOnce = false;

// Usable in constant evaluation, where strcmp is not; it walks while both agree and compares the
// first difference, so "off" against "offset" stops at the NUL against 's' and is false.
constexpr bool same_text(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Index of `text` among `choices`; -1 when it is not one (the catalogue test catches that).
constexpr int choice_index(const char* const* choices, const char* text) {
    // Scans up to the nullptr that ends each choices array here; choice_index(kAspectChoices,
    // "widescreen (auto)") returns 2.
    for (int i = 0; choices[i]; ++i)
        if (same_text(choices[i], text)) return i;
    return -1;
}

// The bool default goes into the integer value slot as 1 or 0; no range, choices or text default.
constexpr CatalogueRow bool_row(const char* section, const char* key, bool value, const char* env, bool next_start,
                                const char* label, const char* help) {
    return {{section, key, SettingType::Bool, value ? 1 : 0, 0, 0, nullptr, env, next_start, help, nullptr}, label};
}

constexpr CatalogueRow int_row(const char* section, const char* key, int32_t value, int32_t minimum, int32_t maximum,
                               const char* env, bool next_start, const char* label, const char* help) {
    // The default and the minimum and maximum are stored as given: the texture cache row holds
    // 2048 with 32 and 4096.
    return {{section, key, SettingType::Int, value, minimum, maximum, nullptr, env, next_start, help, nullptr}, label};
}

constexpr CatalogueRow choice_row(const char* section, const char* key, const char* const* choices, const char* value,
                                  const char* env, bool next_start, const char* label, const char* help) {
    // The default is stored as its index, found at compile time, and the choices array is kept in
    // the declaration too; "smooth" in kFilterChoices becomes 0.
    return {{section, key, SettingType::Choice, choice_index(choices, value), 0, 0, choices, env, next_start, help,
             nullptr},
            label};
}

constexpr CatalogueRow text_row(const char* section, const char* key, const char* value, const char* env,
                                bool next_start, const char* label, const char* help) {
    // The text default sits in the last slot and may be nullptr, as in the language pack and song
    // folder rows.
    return {{section, key, SettingType::Text, 0, 0, 0, nullptr, env, next_start, help, value}, label};
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Textures and display
//--------------------------------------------------------------------------------------------------

constexpr const char* kAspectChoices[] = {
    "4:3", "stretch", "widescreen (auto)", "16:9", "16:10", "21:9 (experimental)", "32:9 (experimental)", nullptr};
// Every choices array ends in nullptr for choice_index, and a choice's position is the index
// stored as its default.
constexpr const char* kHudChoices[] = {"auto", "edges", "centered", nullptr};
constexpr const char* kCutsceneChoices[] = {"authored", "fill", nullptr};
// "blur" is first, so the side fill default is index 0.
constexpr const char* kSideFillChoices[] = {"blur", "black", nullptr};
// The default "smooth" is index 0; the high-quality variant is a separate third entry.
constexpr const char* kFilterChoices[] = {"smooth", "sharp", "smooth (high quality)", nullptr};
// The MSAA default "off" is index 0.
constexpr const char* kMsaaChoices[] = {"off", "2x", "4x", "8x", nullptr};
// The anisotropy default "off" is index 0 as well.
constexpr const char* kAnisotropyChoices[] = {"off", "2x", "4x", "8x", "16x", nullptr};

// Texture rows first, then display; window_height carries no help of its own, while the aspect
// default stores index 2.
constexpr CatalogueRow kTexturesAndDisplay[] = {
    bool_row("textures", "enabled", false, nullptr, kNextStart, "Enable texture mods",
             "Use texture packs from the data folder's mods directory."),
    text_row("textures", "packs", "faithful-hd", "RECOMP_TEXTURE_PACKS", kNextStart, "Pack folders",
             "Pack folder names separated by semicolons. Later packs take precedence."),
    int_row("textures", "cache_mb", 2048, 32, 4096, "RECOMP_TEXTURE_CACHE_MB", kNextStart,
            "Texture memory budget (MiB)",
            "Limits memory used by Upscaled Original Textures and downloadable texture packs. Try "
            "increasing it if textures pop in, load slowly, or cause repeated stutters: a low budget "
            "can force textures to unload and reload. Higher values use more graphics and system "
            "memory, including retained upload data. Leave memory for the rest of the game and other "
            "apps. Restart the game after changing this."),
    bool_row("textures", "dump", false, nullptr, kNextStart, "Capture source textures",
             "Capture source textures for making a pack, in hd-work/runtime under the data folder."),
    int_row("textures", "dump_limit", 2000, 0, 65536, "RECOMP_TEXTURE_DUMP_LIMIT", kNextStart, "Maximum new captures",
            "Maximum new source images captured in one run."),

    bool_row("display", "fullscreen", false, nullptr, kAtOnce, "Full screen",
             "Borderless full screen. Alt+Enter or F11 switches while playing."),
    int_row("display", "window_width", 1920, 320, 16384, nullptr, kAtOnce, "Window width",
            "Window size when not full screen. Resizing the window updates these."),
    int_row("display", "window_height", 1080, 240, 16384, nullptr, kAtOnce, "Window height", nullptr),
    choice_row("display", "aspect", kAspectChoices, "widescreen (auto)", "RECOMP_ASPECT", kAtOnce, "Aspect ratio",
               "4:3 keeps the console's picture shape with black bars; stretch fills the window; the "
               "widescreen shapes (beta) widen the 3D view and keep menus, HUD and movies in shape, and "
               "start with the game."),
    choice_row("display", "widescreen_hud", kHudChoices, "auto", nullptr, kNextStart, "Fight HUD position",
               "Where the fight HUD goes in widescreen: the screen edges, or a centred 16:9 box (auto: "
               "edges up to 16:9)."),
    choice_row("display", "widescreen_cutscenes", kCutsceneChoices, "authored", nullptr, kNextStart, "Story cutscenes",
               "Story cutscenes in widescreen: authored keeps the game's own 16:9 framing, fill always "
               "fills the screen."),
    choice_row("display", "widescreen_side_fill", kSideFillChoices, "blur", nullptr, kNextStart, "Side bars",
               "Beside 4:3 pictures (movies, menu backgrounds) in widescreen: a soft blurred extension, "
               "or black."),
    int_row("display", "widescreen_fov_cap", 150, 90, 170, nullptr, kNextStart, "Widest field of view (degrees)",
            "Widest horizontal field of view widescreen may use, in degrees (only very wide screens "
            "reach it)."),
    int_row("display", "render_scale", 2, 1, 4, "RECOMP_RENDER_SCALE", kNextStart, "Render resolution",
            "Internal render height: 1x = 480p, 2x = 960p, 3x = 1440p, 4x = 1920p. 1080p output: 2x "
            "balances speed and clarity; 3x is sharper. 1440p output: 3x. Width follows Picture shape; "
            "window size is separate. Higher scales cost GPU time. Applies on Play/next launch."),
    choice_row("display", "filter", kFilterChoices, "smooth", "RECOMP_PRESENT_FILTER", kAtOnce, "Image scaling",
               "How the picture is scaled to the window. smooth (high quality) also averages a picture "
               "rendered larger than the window instead of skipping pixels (render scale above the "
               "window's size)."),
    choice_row("display", "msaa", kMsaaChoices, "off", "RECOMP_MSAA", kNextStart, "Anti-aliasing (MSAA)",
               "Multisample anti-aliasing: smooths the jagged edges of fighters and the arena, as the "
               "console's own anti-aliasing did. Costs GPU time and memory; lowered to what the graphics "
               "card supports."),
    bool_row("display", "texture_mips", false, "RECOMP_TEXTURE_MIPS", kAtOnce, "Reduce texture shimmer (mipmaps)",
             "Use the smaller texture levels the game ships, as the console does, so distant floors and "
             "crowds do not shimmer."),
    choice_row("display", "anisotropy", kAnisotropyChoices, "off", "RECOMP_ANISOTROPY", kAtOnce,
               "Anisotropic filtering",
               "Anisotropic filtering: keeps floors and walls seen at a low angle sharp. Works best with "
               "the game's texture levels on."),
    bool_row("display", "vsync", true, "RECOMP_PRESENT_VSYNC", kAtOnce, "Vsync",
             "Pace frames on the display for even motion. Used when the refresh rate is a multiple of 60 "
             "(60, 120, 180, 240 Hz); other displays use the game's own 60 fps timer."),
    bool_row("display", "gamma", true, "RECOMP_GAMMA", kNextStart, "Original brightness curve",
             "Apply the game's own brightness curve, as the console does."),
    int_row("display", "brightness", 100, 50, 200, "RECOMP_BRIGHTNESS", kAtOnce, "Brightness",
            "Brightness of the picture's mid-tones; black and white stay as they are. 100 is the "
            "console's picture, higher is brighter."),
    bool_row("display", "vignette", true, "RECOMP_VIGNETTE", kAtOnce, "Vignette",
             "The darkened screen edges that venues and scenes draw. Off removes them."),
    int_row("display", "vignette_strength", 100, 0, 100, "RECOMP_VIGNETTE_STRENGTH", kAtOnce, "Vignette strength (%)",
            "How dark the vignette is, in percent of the game's own (100)."),
    int_row("display", "color_tint", 100, 0, 100, "RECOMP_COLOR_TINT", kAtOnce, "Colour tint (%)",
            "Strength of the colour tint venues and scenes put over the picture, in percent of the "
            "game's own (100); 0 shows the picture untinted."),
    bool_row("display", "scratches", true, "RECOMP_SCRATCHES", kAtOnce, "Film scratches",
             "The film scratches some scenes draw over the picture. Off removes them."),
};

//--------------------------------------------------------------------------------------------------
// [SECTION] Input and gamepad tuning
//--------------------------------------------------------------------------------------------------

constexpr const char* kKeyboardPlayerChoices[] = {"auto", "off", "merge", "1", "2", "3", "4", nullptr};
// "sdl" is first, so the backend default is index 0.
constexpr const char* kBackendChoices[] = {"sdl", "xinput", nullptr};
// Shared by both stick rows: the left stick defaults to index 0 and the right to index 1.
constexpr const char* kStickChoices[] = {"left", "right", "none", nullptr};

// Copied right after the display rows; players defaults to 0 within 0 to 4, and the rumble rows
// are all on a 0 to 100 scale.
constexpr CatalogueRow kInput[] = {
    choice_row("input", "keyboard_player", kKeyboardPlayerChoices, "auto", "RECOMP_KEYBOARD_PLAYER", kNextStart,
               "Keyboard and mouse play as",
               "How the keyboard and mouse play: auto makes them their own player after the pads "
               "(player 1 when no pad is connected); off; merge adds them to player 1's pad; 1 to 4 "
               "picks the player."),
    int_row("input", "players", 0, 0, 4, nullptr, kNextStart, "Reserved player slots",
            "Controllers the game sees. 0 is one per pad plus one for the keyboard. Raise it to "
            "hot-plug pads later."),
    choice_row("input", "backend", kBackendChoices, "sdl", "RECOMP_INPUT_BACKEND", kNextStart,
               "Controller compatibility mode",
               "Where pads are read: sdl (DualSense, Switch Pro, Xbox and most others) or xinput "
               "(Xbox-style pads only)."),
    int_row("input", "rumble", 100, 0, 100, nullptr, kAtOnce, "Vibration strength",
            "Rumble strength in percent; 0 turns it off."),
    int_row("input", "rumble_floor", 60, 0, 100, nullptr, kAtOnce, "Minimum vibration strength",
            "Weakest rumble pulse in percent of full strength: the game's pulses are often faint and "
            "brief, and a pulse weaker than this is raised to it. 0 passes the game's strength through "
            "unchanged."),
    int_row("input", "rumble_min_ms", 200, 0, 1000, nullptr, kAtOnce, "Minimum vibration duration (ms)",
            "Shortest rumble pulse in milliseconds: the game's pulses are 50-200 ms, which many pads do "
            "not make felt. 0 passes the game's timing through unchanged."),
    bool_row("input", "rumble_on_connect", true, nullptr, kAtOnce, "Buzz a pad when it connects",
             "Buzz a pad for a moment when it takes a player, so you can tell it works and which one it "
             "is."),
    bool_row("input", "hide_cursor", true, nullptr, kAtOnce, "Hide the pointer when idle",
             "Hide the mouse pointer over the game when it has not moved for two seconds."),
    bool_row("input", "confine_cursor", true, nullptr, kAtOnce, "Keep the pointer in the window (full screen)",
             "Keep the mouse inside the window in full screen, so a click cannot land on another "
             "monitor."),
};

// Every ranged row here has 90 as its maximum; button_threshold alone has a minimum above 0, at
// 10.
constexpr CatalogueRow kGamepadTuning[] = {
    int_row("gamepad", "left_deadzone", 15, 0, 90, nullptr, kAtOnce, "Left stick dead zone",
            "Deadzone of the left stick in percent of its travel."),
    int_row("gamepad", "right_deadzone", 15, 0, 90, nullptr, kAtOnce, "Right stick dead zone",
            "Deadzone of the right stick in percent."),
    int_row("gamepad", "trigger_threshold", 5, 0, 90, nullptr, kAtOnce, "Trigger threshold",
            "How far a trigger must be pulled before it counts, in percent."),
    int_row("gamepad", "button_threshold", 50, 10, 90, nullptr, kAtOnce, "Button threshold",
            "How far a trigger or stick must travel to count as a button, when one is mapped to a "
            "button."),
    choice_row("gamepad", "left_stick", kStickChoices, "left", nullptr, kAtOnce, "Left stick comes from",
               "Which physical stick is the Xbox left stick."),
    choice_row("gamepad", "right_stick", kStickChoices, "right", nullptr, kAtOnce, "Right stick comes from",
               "Which physical stick is the Xbox right stick (the title uses it for Deveri' moves)."),
};

// Given by append_bindings to the first gamepad binding entry only.
constexpr const char* kGamepadBindingHelp =
    "Which physical control acts as each Xbox control. Names are positional: south is the bottom face "
    "button (Xbox A, PlayStation cross), east the right one, west the left, north the top. Also back, "
    "start, guide, left_stick_click, right_stick_click, left_shoulder, right_shoulder, "
    "dpad_up/down/left/right, left_trigger, right_trigger, misc1, touchpad, paddle1-4, "
    "left_stick_up/down/left/right and right_stick_up/down/left/right, or none. Applies to every pad.";

// Given to the first keyboard binding entry only, in the same way.
constexpr const char* kKeyboardBindingHelp =
    "Keys for each Xbox control, separated by commas: letters and digits, F1-F12, Up Down Left Right, "
    "Space, Enter, Backspace, Tab, Escape, Shift/LShift/RShift, Ctrl/LCtrl/RCtrl, Alt, "
    "Numpad0-Numpad9, Mouse1-Mouse5, WheelUp, WheelDown, or none. Up to four per control. F11 and "
    "Alt+Enter are full screen. This is the keyboard player's pad.";

//--------------------------------------------------------------------------------------------------
// [SECTION] Launcher, debug switches and overlay
//--------------------------------------------------------------------------------------------------

constexpr CatalogueRow kLauncherDebugOverlay[] = {
    bool_row("launcher", "skip", false, "RECOMP_NO_LAUNCHER", kAtOnce, "Skip the launcher at start",
             "Skip the launcher and start the game at once. Hold Shift while the game starts, start it "
             "with --launcher, or turn this off in the in-game overlay to see the launcher again."),
    bool_row("launcher", "check_updates", true, nullptr, kAtOnce, "Check for updates when the app starts",
             "When the app starts, look on GitHub for a newer Tarvo Recompiled and offer to update, and "
             "for newer versions of the mods you installed (Home then says Mods (Updates Available)). "
             "Nothing about you, this computer or your game is sent. The game itself never checks."),
    bool_row("debug", "unlock_all", false, "RECOMP_UNLOCK_ALL", kNextStart, "Unlock all fighters and venues",
             "Debug: every fighter and venue is available on any profile, through the developers' own "
             "unlock routine in the game. Meant for testing; it changes the profile in memory and asks "
             "the game to save it, so do not use it on a save you care about."),
    bool_row("debug", "skip_intro", false, "RECOMP_SKIP_INTRO", kNextStart, "Skip startup movies and legal screen",
             "Start at Press Start, skipping the startup legal screen and movies. Story cutscenes still "
             "play. Applies when starting the game; changing it in the overlay requires a restart."),
    text_row("ui", "overlay_key", "F1", nullptr, kAtOnce, "Open PC settings (keyboard shortcut)",
             "The key that opens and closes the in-game overlay, one key name (see the [keyboard] "
             "section)."),
    text_row("ui", "overlay_pad", "guide, left_stick_click+right_stick_click", nullptr, kAtOnce,
             "Open PC settings (controller shortcut)",
             "Pad buttons that open and close the overlay. Alternatives are separated by commas; a "
             "combination of buttons joined with + must be held for half a second. Button names as in "
             "[gamepad]. Empty for none."),
    int_row("ui", "scale", 100, 60, 250, nullptr, kAtOnce, "Text and control size",
            "Size of the launcher and overlay text and controls in percent, on top of your display's "
            "scaling."),
};

//--------------------------------------------------------------------------------------------------
// [SECTION] Play-test recorder
//--------------------------------------------------------------------------------------------------

constexpr CatalogueRow kRecorder[] = {
    bool_row("debug", "record", false, "RECOMP_RECORD", kNextStart, "Record a diagnostic session",
             "Keep a play-test record of every run under logs/sessions: frame times, events, the sound "
             "and the last seconds of pictures. The mark key writes a bug bundle of those seconds. See "
             "docs/playtest-recorder.md."),
    text_row("debug", "mark_key", "F9", nullptr, kNextStart, "Mark key",
             "While recording, the key that marks a moment and writes a bug bundle of the seconds around "
             "it."),
    text_row("debug", "mark_pad", "back+left_stick_click", nullptr, kNextStart, "Mark pad buttons",
             "While recording, pad buttons that mark a moment, for a pad or a Steam Deck. Alternatives "
             "are separated by commas; a combination joined with + must be held for half a second. "
             "Button names as in [gamepad]. Empty for none."),
    int_row("debug", "record_fps", 10, 0, 30, "RECOMP_RECORD_FPS", kNextStart, "Pictures kept a second",
            "Pictures a second kept for bundles (0 for none). Each one is read back from the graphics "
            "card, which costs that frame a little; frames.csv records how much."),
    int_row("debug", "record_seconds", 30, 5, 120, "RECOMP_RECORD_SECONDS", kNextStart, "Seconds kept before a mark",
            "How many seconds before a mark a bundle holds."),
    bool_row("debug", "record_audio", true, nullptr, kNextStart, "Keep the sound",
             "Also keep the mixed sound (about 11 MB a minute; older sessions lose it, see "
             "keep_sessions)."),
    bool_row("debug", "record_game_state", true, nullptr, kNextStart, "Log fighters and match events",
             "Also log the fighters, health and match events (the test harness's read-only probes)."),
    int_row("debug", "auto_bundle_hitch_ms", 0, 0, 5000, "RECOMP_RECORD_AUTO_HITCH_MS", kNextStart,
            "Bundle a hitch longer than (ms)",
            "A frame at least this long writes a bundle by itself (at most five a run, a minute apart). "
            "0: only marks."),
    int_row("debug", "hang_seconds", 15, 0, 600, "RECOMP_RECORD_HANG_SECS", kNextStart, "Bundle a hang after (s)",
            "No frame for this many seconds writes a hang bundle. 0: never."),
    int_row("debug", "keep_sessions", 20, 1, 500, nullptr, kNextStart, "Sessions kept whole",
            "Sessions kept whole; older ones keep their bundles and events only."),
    bool_row("debug", "record_guest_ram", false, nullptr, kNextStart, "Crash bundles hold game memory",
             "Crash and hang bundles also hold the game's 64 MB of memory, for offline inspection."),
};

//--------------------------------------------------------------------------------------------------
// [SECTION] Language, songs and cheats
//--------------------------------------------------------------------------------------------------

constexpr const char* kStorySubtitleChoices[] = {"auto", "all cutscenes", "as the game does", nullptr};
// Default "auto" is index 0.
constexpr const char* kVoiceSubtitleChoices[] = {"auto", "on", "off", nullptr};
constexpr const char* kSubtitleSizeChoices[] = {"normal", "large", "extra large", nullptr};
// "english" is first, so the default is index 0.
constexpr const char* kGameLanguageChoices[] = {"english", "french", nullptr};

// The pack row's text default is nullptr, unlike the choice rows beside it.
constexpr CatalogueRow kLanguage[] = {
    text_row("language", "pack", nullptr, "RECOMP_LANGUAGE_PACK", kNextStart, "Language mod",
             "Language mod: a folder in the mods folder with language.ini (the Mods page sets it); empty "
             "plays the game in its own English."),
    choice_row("language", "story_subtitles", kStorySubtitleChoices, "auto", "RECOMP_STORY_SUBTITLES", kNextStart,
               "Story cutscene subtitles",
               "Subtitles in Story cutscenes: auto follows the language pack (a translation shows them in "
               "every cutscene), or choose."),
    choice_row("language", "voice_subtitles", kVoiceSubtitleChoices, "auto", "RECOMP_VOICE_SUBTITLES", kAtOnce,
               "Voice subtitles (intros, fights, shops)",
               "Subtitles for fighter intros, victories, career voices, taunts, shops, tutorial and "
               "voicemail when the active language pack provides speech_subtitles.txt."),
    choice_row("language", "subtitle_size", kSubtitleSizeChoices, "normal", "RECOMP_SUBTITLE_SIZE", kAtOnce,
               "Subtitle size",
               "Size of in-game subtitles (normal, large, extra large). Useful for handheld screens like "
               "Steam Deck."),
    choice_row("language", "game", kGameLanguageChoices, "english", "RECOMP_GAME_LANGUAGE", kNextStart, "Game language",
               "The game's own language: english, or the french built into the game (text and Story "
               "subtitles; the voices stay English). A language mod takes its place."),
};

// The restored song's label and help are built from the two macros by literal concatenation, so
// both stay constant strings usable in this constexpr array.
constexpr CatalogueRow kSongs[] = {
    bool_row("songs", "restored", true, "RECOMP_SONGS_RESTORED", kNextStart,
             "Restored song: " TARVO_RESTORED_SONG_TITLE " - " TARVO_RESTORED_SONG_PERFORMER,
             "Restored songs: music cut from the release whose audio is still on the disc (\"" TARVO_RESTORED_SONG_TITLE
             "\", " TARVO_RESTORED_SONG_PERFORMER ") in the Beatbox and the playlist, like the other songs."),
    bool_row("songs", "custom", true, "RECOMP_SONGS_CUSTOM", kNextStart, "Your own songs",
             "Your own songs: music files (MP3, FLAC, Ogg, WAV) in the songs folder of the data folder "
             "and in the folders below are converted once and play in the Beatbox, the menus and fights "
             "like the game's songs."),
    text_row("songs", "folders", nullptr, "RECOMP_SONGS_FOLDERS", kNextStart, "More song folders",
             "More folders of your own songs, separated by semicolons (the songs folder in the data "
             "folder is always read)."),
    text_row("songs", "skip_pad", "right_stick_click+dpad_right", nullptr, kNextStart, "Next song (pad)",
             "Pad buttons that skip to the next song, in the menus and in fights: pressed together, it "
             "acts when the last one goes down. The game also sees those buttons. Alternatives are "
             "separated by commas; button names as in [gamepad]. Empty for none."),
    text_row("songs", "restart_pad", "right_stick_click+dpad_left", nullptr, kNextStart, "Song from the start (pad)",
             "Pad buttons that play the song again from its start. Empty for none."),
    text_row("songs", "skip_key", "F8", nullptr, kNextStart, "Next song (key)",
             "The key that skips to the next song. Empty for none."),
    text_row("songs", "restart_key", "F7", nullptr, kNextStart, "Song from the start (key)",
             "The key that plays the song again from its start. Empty for none."),
};

// Shared by the infinite health and Deveri' rows, both defaulting to "off", index 0.
constexpr const char* kCheatTargetChoices[] = {"off", "player 1", "every player", "everyone", nullptr};
// Default "normal" is index 0.
constexpr const char* kFighterSizeChoices[] = {"normal", "giant", "tiny", nullptr};

// story_hero's default is -1, its own minimum, which its help calls off.
constexpr CatalogueRow kCheats[] = {
    choice_row("cheats", "infinite_health", kCheatTargetChoices, "off", "RECOMP_CHEAT_INFINITE_HEALTH", kAtOnce,
               "Infinite health",
               "Cheat: fighters who lose no health. Player 1 is the first fighter on a pad or the keyboard; "
               "every player is every fighter not played by the computer. Hits still land and react. "
               "Lasts while it is on; it is never saved into a profile."),
    choice_row("cheats", "max_deveri", kCheatTargetChoices, "off", "RECOMP_CHEAT_MAX_DEVERI", kAtOnce, "Max Deveri'",
               "Cheat: the momentum meter stays full and Deveri' is always ready; start it as usual. "
               "Applies to the same choice of fighters as infinite health. Never saved into a profile."),
    bool_row("cheats", "no_regen", false, "RECOMP_CHEAT_NO_REGEN", kAtOnce, "No health regeneration",
             "Cheat: no fighter gets health back by itself during a fight. Never saved into a profile."),
    choice_row("cheats", "fighter_size", kFighterSizeChoices, "normal", "RECOMP_CHEAT_FIGHTER_SIZE", kAtOnce,
               "Fighter size",
               "Cheat: giant or tiny fighters. Only the picture changes: reach and collision stay as they "
               "are."),
    int_row("cheats", "story_hero", -1, -1, 141, "RECOMP_CHEAT_STORY_HERO", kAtOnce, "Play Story fights as",
            "Cheat: in Story fights, play as another fighter, with that fighter's look and moves, instead "
            "of your created fighter. The fighter's ID from fighter.xml; -1 is off. Only fights change: "
            "cutscenes, the crib and the shops still show your own fighter. Nothing is saved into the "
            "profile."),
};

//--------------------------------------------------------------------------------------------------
// [SECTION] Building the table and labels
//--------------------------------------------------------------------------------------------------

// Every labelled row, in no particular order (setting_label scans them all).
constexpr std::span<const CatalogueRow> kLabelledGroups[] = {
    kTexturesAndDisplay, kInput, kGamepadTuning, kLauncherDebugOverlay, kRecorder, kLanguage, kSongs, kCheats,
};

// Assigns only the SettingDecl base of each SettingEntry slot, leaving the rest of the entry
// untouched, and returns the next free index; storage must hold kSettingsCatalogueSize entries.
int append_rows(SettingEntry* storage, int at, std::span<const CatalogueRow> rows) {
    for (const CatalogueRow& row : rows) static_cast<SettingDecl&>(storage[at++]) = row.decl;
    return at;
}

// Maps a control's default pad index to its name in kPadControlNames; control must be below
// kDigitalXboxControlCount, the size of kDefaultPadControls.
const char* pad_binding_default(int control) { return kPadControlNames[kDefaultPadControls[control]]; }
// control must be below kXboxControlCount.
const char* key_binding_default(int control) { return kDefaultKeyBindings[control]; }

// One Text entry per Xbox control; only the first carries the section's help.
int append_bindings(SettingEntry* storage, int at, const char* section, int controls, const char* help,
                    const char* (*default_of)(int control)) {
    // Keys come from kXboxControlNames in order, so a count below kXboxControlCount covers only
    // the leading controls.
    for (int i = 0; i < controls; ++i) {
        // A fresh declaration per entry, so fields not set here keep the type's defaults.
        SettingDecl decl;
        decl.section = section;
        decl.key = kXboxControlNames[i];
        decl.type = SettingType::Text;
        decl.help = i == 0 ? help : nullptr;
        decl.default_text = default_of(i);
        static_cast<SettingDecl&>(storage[at++]) = decl;
    }
    return at;
}

// Counted from the arrays themselves, so adding a row changes it automatically.
constexpr size_t kRowCount = std::size(kTexturesAndDisplay) + std::size(kInput) + std::size(kGamepadTuning) +
                             std::size(kLauncherDebugOverlay) + std::size(kRecorder) + std::size(kLanguage) +
                             std::size(kSongs) + std::size(kCheats);
// Rows, plus one gamepad binding per digital control, plus one keyboard binding per control, must
// equal kSettingsCatalogueSize, so a row added without resizing the table fails to compile.
static_assert(kRowCount + kDigitalXboxControlCount + kXboxControlCount == kSettingsCatalogueSize);

}  // namespace

// Returns the number of entries written, which by the static_assert equals kSettingsCatalogueSize.
int build_settings_catalogue(SettingEntry* storage) {
    int n = append_rows(storage, 0, kTexturesAndDisplay);
    n = append_rows(storage, n, kInput);
    n = append_rows(storage, n, kGamepadTuning);
    // The gamepad section gets only the digital controls; the keyboard section below gets every
    // control, stick directions included.
    n = append_bindings(storage, n, "gamepad", kDigitalXboxControlCount, kGamepadBindingHelp, pad_binding_default);
    n = append_bindings(storage, n, "keyboard", kXboxControlCount, kKeyboardBindingHelp, key_binding_default);
    // The debug section's rows come from two groups, this one and the recorder rows next.
    n = append_rows(storage, n, kLauncherDebugOverlay);
    n = append_rows(storage, n, kRecorder);
    n = append_rows(storage, n, kLanguage);
    n = append_rows(storage, n, kSongs);
    n = append_rows(storage, n, kCheats);
    return n;
}

// A null section or key returns the key unchanged, null included. Binding entries are in no
// labelled group, so ("keyboard", "a") returns "a".
const char* setting_label(const char* section, const char* key) {
    if (!section || !key) return key;
    // Linear scan over every group; the first row matching both section and key wins.
    for (std::span<const CatalogueRow> rows : kLabelledGroups)
        for (const CatalogueRow& row : rows)
            if (std::strcmp(row.decl.section, section) == 0 && std::strcmp(row.decl.key, key) == 0) return row.label;
    return key;
}

}  // namespace app
