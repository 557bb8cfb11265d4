// The two Input calls that do more than forward: Init, which puts the
// plug-in's own functions into the slave's callback slots once the
// slave's Init has run, and Quit, which takes everything down in order.
#include "PluginTestSupport.h"

#include <string>
#include <vector>

namespace {

struct LogAtCall {
    const PluginHost *host;
    std::vector<std::string> lines;
};

void CaptureLog(SlaveCall, void *context)
{
    LogAtCall *seen = static_cast<LogAtCall *>(context);
    seen->lines = seen->host->LogLines();
}

// The twelve callback slots of a module, in the module's order.
std::vector<void *> CallbackSlots(const In_Module &module)
{
    std::vector<void *> slots;
    const void *const *all = reinterpret_cast<const void *const *>(&module);
    for (int slot = 24; slot <= 34; slot++)
        slots.push_back(const_cast<void *>(all[slot]));
    slots.push_back(reinterpret_cast<void *>(module.SetInfo));
    return slots;
}

// What the test sees while the slave is being taken down.
struct Teardown {
    const PluginHost *host;
    HWND log;
    SlaveScript *script;
    // Inside the slave's Quit.
    bool quitRan = false;
    std::vector<std::string> linesAtQuit;
    // While the slave DLL was being unloaded.
    bool detached = false;
    bool windowAtDetach = false;
    int quitCallsAtDetach = 0;
};

void AtSlaveQuit(SlaveCall, void *context)
{
    Teardown *seen = static_cast<Teardown *>(context);
    seen->quitRan = true;
    seen->linesAtQuit = seen->host->LogLines();
}

// Runs inside the slave's DLL_PROCESS_DETACH, so it only looks: no
// messages are pumped here.
void AtSlaveDetach(void *context)
{
    Teardown *seen = static_cast<Teardown *>(context);
    seen->detached = true;
    seen->windowAtDetach = IsWindow(seen->log) != FALSE;
    for (int i = 0; i < KeptSlaveCalls(seen->script); i++) {
        if (seen->script->calls[i].call == SlaveCall::Quit)
            seen->quitCallsAtDetach++;
    }
}

} // namespace

TEST(InputInit, WritesItsRecordBeforeTheSlavesInitRuns)
{
    PluginHost host;
    ASSERT_TRUE(Loaded(host));
    host.Connect();
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    LogAtCall seen{ &host, {} };
    script->hooks[SlaveCallIndex(SlaveCall::Init)] = CaptureLog;
    script->hookContexts[SlaveCallIndex(SlaveCall::Init)] = &seen;

    host.Init();

    ASSERT_TRUE(script->initRan);
    std::vector<std::string> record = { "Input::Init()", " " };
    EXPECT_EQ(LinesFrom(seen.lines, BannerLineCount), record);
    EXPECT_EQ(LinesFrom(host.LogLines(), BannerLineCount), record);
    EXPECT_EQ(SlaveCallsFrom(script, 0), std::vector<SlaveCall>{ SlaveCall::Init });
}

TEST(InputInit, TheSlavesInitRunsBeforeItsCallbacksAreSet)
{
    PluginHost host;
    ASSERT_TRUE(Loaded(host));
    host.Connect();
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    Out_Module *outputAtLoad = script->module->outMod;

    host.Init();

    ASSERT_TRUE(script->initRan);
    for (void *slot : CallbackSlots(script->moduleAtInit))
        EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(script->moduleAtInit.outMod, outputAtLoad);
    EXPECT_NE(script->moduleAtInit.outMod, host.OutModule());
}

TEST(InputInit, PutsThePlugInsOwnCallbacksIntoTheSlave)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    SlaveScript *script = ScriptOf(host);
    ASSERT_NE(script, nullptr);
    std::vector<void *> players = CallbackSlots(*host.Module());
    std::vector<void *> slaves = CallbackSlots(*script->module);
    for (size_t i = 0; i < slaves.size(); i++) {
        EXPECT_TRUE(InsideModule(slaves[i], host.PluginModule())) << "callback " << i;
        EXPECT_NE(slaves[i], players[i]) << "callback " << i;
    }
}

TEST(InputInit, WithTheSlavesInitNullStillSetsTheCallbacks)
{
    PluginHost host;
    PreloadedSlave preloaded(host);
    SlaveScript *script = preloaded.Script();
    ASSERT_NE(script, nullptr);
    script->nullSlots[SlaveCallIndex(SlaveCall::Init)] = true;
    ASSERT_TRUE(Loaded(host));
    host.Connect();
    ASSERT_EQ(script->module->Init, nullptr);

    host.Init();

    EXPECT_FALSE(script->initRan);
    EXPECT_EQ(LinesFrom(host.LogLines(), BannerLineCount),
              (std::vector<std::string>{ "Input::Init is empty in the slave's record", "Input::Init()", " ",
                                         "Input::Init is empty in the slave's record: not called", " " }));
    for (void *slot : CallbackSlots(*script->module))
        EXPECT_TRUE(InsideModule(slot, host.PluginModule()));
}

TEST(InputQuit, QuitsTheSlaveThenFreesItThenClosesTheWindow)
{
    PluginHost host;
    ASSERT_TRUE(Started(host));
    Teardown seen;
    seen.host = &host;
    seen.log = host.LogWindow();
    seen.script = ScriptOf(host);
    ASSERT_NE(seen.log, nullptr);
    ASSERT_NE(seen.script, nullptr);
    seen.script->hooks[SlaveCallIndex(SlaveCall::Quit)] = AtSlaveQuit;
    seen.script->hookContexts[SlaveCallIndex(SlaveCall::Quit)] = &seen;
    seen.script->detachHook = AtSlaveDetach;
    seen.script->detachContext = &seen;
    std::string slavePath = host.SlavePath();

    host.Quit();

    // The record stood at the end of the log while the slave quit.
    ASSERT_TRUE(seen.quitRan);
    ASSERT_GE(seen.linesAtQuit.size(), 2u);
    EXPECT_EQ(LinesFrom(seen.linesAtQuit, seen.linesAtQuit.size() - 2),
              (std::vector<std::string>{ "Input::Quit()", " " }));
    // The slave was unloaded after its Quit, while the window still stood.
    EXPECT_TRUE(seen.detached);
    EXPECT_EQ(seen.quitCallsAtDetach, 1);
    EXPECT_TRUE(seen.windowAtDetach);
    // And then the window went.
    EXPECT_FALSE(IsWindow(seen.log));
    EXPECT_EQ(host.LogWindow(), nullptr);
    EXPECT_EQ(GetModuleHandleA(slavePath.c_str()), nullptr);
}

TEST(InputQuit, WithTheSlavesQuitNullStillTakesEverythingDown)
{
    PluginHost host;
    PreloadedSlave preloaded(host);
    SlaveScript *script = preloaded.Script();
    ASSERT_NE(script, nullptr);
    script->nullSlots[SlaveCallIndex(SlaveCall::Quit)] = true;
    ASSERT_TRUE(Started(host));
    ASSERT_NE(host.LogWindow(), nullptr);

    host.Quit();

    EXPECT_EQ(host.LogWindow(), nullptr);
    EXPECT_EQ(SlaveCallsFrom(script, 0), std::vector<SlaveCall>{ SlaveCall::Init });
}
