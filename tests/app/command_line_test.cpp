/*
 * Checks that app::parse_command_line places each argument into a value option, a flag or a
 * --resume-setup group. Arguments it cannot place are reported in `unknown`, and all arguments
 * except the group are kept in order in kept_arguments.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

using Args = std::vector<std::string>;

// Each case pairs an argument list with the argument that should be reported as unknown. A
// seven-value --resume-setup is accepted in the test below, so the six-value case here must report
// the option itself.
TEST(CommandLine, UnknownOptions) {
    struct Case {
        Args args;
        std::string unknown;
    } cases[] = {
        {{"--dump"}, "--dump"},  // value option standing last
        {{"--install"}, "--install"},
        {{"--payload", "p", "--data"}, "--data"},
        {{"--resume-setup", "1", "2", "3", "4", "5", "6"}, "--resume-setup"},  // six values only
        {{"--Play"}, "--Play"},                                                // case-sensitive
        {{"-x"}, "-x"},
        {{"--play=1"}, "--play=1"},
        {{"--setup-handoff", "a", "b"}, "--setup-handoff"},                 // needs three values
        {{"--play", "--setup-handoff", "a", "b", "c"}, "--setup-handoff"},  // only as the first argument
        {{"-NSDocumentRevisionsDebugMode", "YES", "stray"}, "stray"},
    };
    // When a check fails, the case is named by its first argument.
    for (const auto& c : cases) EXPECT_EQ(app::parse_command_line(c.args).unknown, c.unknown) << c.args[0];
}

TEST(CommandLine, ValuesFlagsAndIgnoredArguments) {
    // "-psn_…" stands alone, "-NSFoo" takes "bar" as its value and "-NSLast" may stand last
    // without one. An earlier case shows that a second word after a -NS value is unknown.
    auto line = app::parse_command_line({"-psn_0_12345", "--install", "/a", "--install", "", "--dump", "--play",
                                         "-NSFoo", "bar", "--data", "d", "--launcher", "--updated", "-NSLast"});
    EXPECT_EQ(line.unknown, "");
    EXPECT_EQ(line.install, "");     // the last one wins, even when empty
    // Because "--dump" takes the next argument whatever it looks like, "--play" is consumed as a
    // value and the play flag stays false.
    EXPECT_EQ(line.dump, "--play");  // a value is taken as it stands
    EXPECT_FALSE(line.play);
    EXPECT_EQ(line.data, "d");
    EXPECT_TRUE(line.launcher);
    EXPECT_TRUE(line.updated);
}

TEST(CommandLine, ResumeSetupGroupIsHandedOverAndNotKept) {
    // The seven words after --resume-setup fill operation, title, install, data, dump, then
    // hd_textures from "1" and build_tools from "0".
    auto line = app::parse_command_line(
        {"--play", "--resume-setup", "repair", "REPAIRING", "/i", "/d", "/x y", "1", "0", "--data", "z"});
    EXPECT_EQ(line.unknown, "");
    ASSERT_TRUE(line.resume_setup);
    EXPECT_EQ(line.resume_setup->operation, "repair");
    EXPECT_EQ(line.resume_setup->title, "REPAIRING");
    EXPECT_EQ(line.resume_setup->install, "/i");
    EXPECT_EQ(line.resume_setup->data, "/d");
    EXPECT_EQ(line.resume_setup->dump, "/x y");
    EXPECT_TRUE(line.resume_setup->hd_textures);
    EXPECT_FALSE(line.resume_setup->build_tools);
    // Only --play was given, yet launcher is true, so the group turns launcher on by itself.
    EXPECT_TRUE(line.launcher);
    EXPECT_EQ(line.kept_arguments, (Args{"--play", "--data", "z"}));

    // Six values: kept as they stand (and refused).
    Args six = {"--resume-setup", "a", "b", "c", "d", "e", "f"};
    // With one value short, no group is recognised and the whole list comes back unchanged in
    // kept_arguments.
    EXPECT_EQ(app::parse_command_line(six).kept_arguments, six);
}

TEST(CommandLine, SetupHandoffFirstWithThreeValues) {
    // The handoff counts only as the first argument followed by exactly three values, as the
    // unknown-option cases show.
    auto line = app::parse_command_line({"--setup-handoff", "a", "b", "c"});
    EXPECT_TRUE(line.setup_handoff);
}
