// morvix-play's command line read strictly, the file names the plug-in
// gets, and what the player's window answers it.
#include "MorvixPlayTool.h"

#include <gtest/gtest.h>

#include <string>

// Each bad command line is refused with exit code 1 and a message that
// names what is wrong; the edges of each range are taken.
TEST(MorvixPlayOptions, ABadValueIsRefusedNamingItsOption)
{
    ToolFolder folder;
    // The track is one that plays without fault, so a refusal can come only from the option in
    // front of it.
    std::string plugin = Built("slave_misbehaves.dll") + " " + Quoted("C:\\good.BAD");
    // The options go between the command and the plug-in, and named is the text that standard
    // error has to contain.
    struct Row {
        const char *options;
        const char *named;
    };
    // Several rows are forms that a lenient parser such as strtol would let through: a leading
    // blank, a plus sign, a hexadecimal prefix, or digits with something after them. Others lie
    // one step outside a range, as 256 and -128 do, or do not fit in 32 bits, as 99999999999. The
    // bare --timeout has no value of its own, so the next word on the command line is the
    // plug-in's path.
    const Row refused[] = {
        { "--volume \" 5\"", "--volume" },
        { "--volume +5", "--volume" },
        { "--volume 256", "--volume" },
        { "--volume 0x10", "--volume" },
        { "--volume 5.0", "--volume" },
        { "--volume -", "--volume" },
        { "--pan -128", "--pan" },
        { "--stop-at 99999999999", "--stop-at" },
        { "--stop-at -1", "--stop-at" },
        { "--seek 99999999999@0", "--seek" },
        { "--seek 5@", "--seek" },
        { "--seek 5", "--seek" },
        { "--pause 5@99999999999", "--pause" },
        { "--wav \"\"", "--wav" },
        { "--timeout 0", "--timeout" },
        { "--timeout", "--timeout" },
        { "--max-seconds 0", "--max-seconds" },
        { "--loop 0", "--loop" },
        { "--answer 3", "--answer" },
        { "--answer 3=x", "--answer" },
        { "--answer x=3", "--answer" },
        { "--only config,nothing", "--only" },
        { "--expect-sha256 1234", "--expect-sha256" },
        { "--frobnicate 1", "--frobnicate" },
    };
    for (const Row &row : refused) {
        ToolRun run = folder.Run(std::string("play ") + row.options + " " + plugin);
        EXPECT_EQ(run.exitCode, 1u) << row.options;
        EXPECT_NE(run.errors.find(row.named), std::string::npos) << row.options << ": " << run.errors;
        // A refused command line must leave no result line, so a script reading the output cannot
        // mistake it for a played track.
        EXPECT_TRUE(run.lines.empty()) << row.options;
    }
    // Options belong before the plug-in; one that follows it is refused even though --json is
    // valid in its proper place.
    ToolRun after = folder.Run("play " + plugin + " --json");
    EXPECT_EQ(after.exitCode, 1u) << "an option after the plug-in";
    EXPECT_NE(after.errors.find("--json"), std::string::npos) << after.errors;

    // These are the accepted neighbours of refused values: 255 beside 256, and -127 beside -128.
    // An answer may be written signed or unsigned, and -1 and 4294967295 are the same 32 bits.
    const char *const taken[] = {
        "--volume 0", "--volume 255", "--pan -127", "--pan 127", "--stop-at 2147483647",
        "--seek 0@2147483647", "--timeout 86400", "--answer 3=-1", "--answer 3=4294967295",
    };
    for (const char *options : taken) {
        ToolRun run = folder.Run(std::string("play ") + options + " " + plugin);
        EXPECT_EQ(run.exitCode, 0u) << options << run.errors;
    }
}

// The plug-in gets the full path of a file, as the player gives it;
// --as-typed gives it as typed.
TEST(MorvixPlayOptions, FullPathsReachThePlugin)
{
    ToolFolder folder;
    wchar_t current[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, current);
    std::string full = testhost::Utf8FromWide(current);
    if (full.back() != '\\')
        full += "\\";
    full += "relative.BAD";
    for (const std::string &plugin :
         { Built("slave_misbehaves.dll"), Quoted(folder.RelayCopy("in_bad.dll", "slave_misbehaves.dll")) }) {
        ToolRun run = folder.Run("play " + plugin + " relative.BAD");
        ASSERT_EQ(run.exitCode, 0u) << plugin << run.errors;
        ASSERT_EQ(run.lines.size(), 1u);
        // The slave puts the name it was given into its title after "got:", so title shows what
        // reached the plug-in and file shows what the tool reports. Checking both catches a path
        // that is expanded in only one of them.
        EXPECT_EQ(ValueOf(run.lines[0], "title"), "got:" + full);
        EXPECT_EQ(ValueOf(run.lines[0], "file"), full);
        ToolRun typed = folder.Run("play --as-typed " + plugin + " relative.BAD");
        ASSERT_EQ(typed.lines.size(), 1u) << typed.errors;
        EXPECT_EQ(ValueOf(typed.lines[0], "title"), "got:relative.BAD");
    }
}

// Queries the player does not know answer 0 and are counted, their
// numbers on standard error; --answer sets a number's answer, or a text
// query's text.
TEST(MorvixPlayOptions, UnknownQueriesAnswerZeroAndAnswerSetsThem)
{
    ToolFolder folder;
    for (const std::string &plugin :
         { Built("slave_misbehaves.dll"), Quoted(folder.RelayCopy("in_bad.dll", "slave_misbehaves.dll")) }) {
        ToolRun run = folder.Run("play " + plugin + " " + Quoted("C:\\ipc.BAD"));
        ASSERT_EQ(run.exitCode, 0u) << plugin << run.errors;
        ASSERT_EQ(run.lines.size(), 1u);
        const std::string &line = run.lines[0];
        // Only the first 22 characters are compared, up to and including the space after three=0.
        // The folder that follows is left out of the comparison.
        EXPECT_EQ(ValueOf(line, "title").compare(0, 22, "version=20625 three=0 "), 0) << line;
        EXPECT_EQ(ValueOf(line, "ipc_unknown"), "3") << "3, 999 and 12345, asked in Play";
        // The numbers are expected as one list in this order, joined by commas without spaces.
        EXPECT_NE(run.errors.find("3,999,12345"), std::string::npos) << run.errors;
        EXPECT_NE(ValueOf(line, "calls").find("\"IPC::335\":1"), std::string::npos) << line;

        // The first answer replaces one the player already has, 20625 for query 0, and the second
        // one that would be 0. The third is quoted as a whole, so number, equals sign and path
        // arrive as a single argument.
        ToolRun answered = folder.Run("play --answer 0=4096 --answer 3=77 --answer " + Quoted("335=C:\\Elsewhere") +
                                      " " + plugin + " " + Quoted("C:\\ipc.BAD"));
        ASSERT_EQ(answered.exitCode, 0u) << answered.errors;
        ASSERT_EQ(answered.lines.size(), 1u);
        EXPECT_EQ(ValueOf(answered.lines[0], "title"), "version=4096 three=77 folder=C:\\Elsewhere");
        EXPECT_EQ(ValueOf(answered.lines[0], "ipc_unknown"), "3") << "answered, but still unknown to a player";
    }
}
