// A slave written to misbehave, run through the relay and, where it
// matters, without it in the same test: whatever the slave does, the relay
// is never the cause of a fault, and never shows a value the calls did not
// give.  A thread of the slave inside a send across the unload; pages
// taken away while a text is read; texts without an end; the relay's own
// name in every spelling the loader takes; empty function slots; a null
// lpdwResult.
#include "ChildProcess.h"
#include "PlayerWindow.h"
#include "TempFolder.h"
#include "PluginTestSupport.h"

#include <string>
#include <vector>

namespace {

const DWORD PatienceMs = 120000;

// The child's one line of output.
std::string ChildReport(const std::string &way, DWORD *code)
{
    std::string folder = testhost::CreateFreshFolder();
    std::string output = folder + "report.txt";
    *code = RunChild("child_player.exe", "slave-thread-across-unload " + way, folder, PatienceMs, output);
    std::string report = FileBytes(output);
    while (!report.empty() && (report.back() == '\n' || report.back() == '\r'))
        report.pop_back();
    testhost::RemoveFolder(folder);
    return report;
}

} // namespace

// Before: the thread returned into the relay's code after the relay was
// unloaded, and the player died of 0xC0000005 at an address in no module.
TEST(SlaveThreadAcrossTheUnload, GetsWhatItGetsDirectAndThePlayerLives)
{
    DWORD directCode = 0;
    std::string direct = ChildReport("direct", &directCode);
    ASSERT_EQ(directCode, 0u) << direct;
    ASSERT_EQ(direct, "sends after the unload 1, failed 0, across the unload 1, answer " +
                          std::to_string(testhost::PlayerVersion) + ", writes 1");
    DWORD relayCode = 0;
    std::string relay = ChildReport("relay", &relayCode);
    EXPECT_EQ(relayCode, 0u) << std::hex << "0x5742: a fault inside the unloaded relay; exit code 0x"
                             << relayCode;
    EXPECT_EQ(relay, direct);
}
