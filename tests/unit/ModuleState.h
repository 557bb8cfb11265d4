// The system's module-level state, as the unit tests see it: they link the
// system's code into one program, so whatever one test changes the next
// one finds.  Every fixture gives back what it changes, most simply by a
// KeepsModuleState member; and after every test the program checks that
// the state is as the test found it (UnitTestMain.cpp).
#pragma once

#include "CallTable.h"
#include "LinePrefix.h"
#include "LogWindow.h"
#include "PlayerModules.h"

#include <string>
#include <vector>

class ProfileSection;

struct ModuleState {
    bool switches[CallCount];
    bool prefixSwitches[PrefixSwitchCount];
    LogWindowPlacementValues placement;
    HWND logWindow;
    unsigned int logLineCount;
    HMENU settingsMenu;
    ProfileSection *profile;
    In_Module relayInModule;
    Out_Module relayOutModule;
    In_Module *slaveModule;
    Out_Module *hostOutModule;
};

ModuleState TakeModuleState();

// What differs from `before`, one line each; empty when nothing does.
std::vector<std::string> ChangesSince(const ModuleState &before);

// Puts everything back as `before` holds it: a log window left open is
// destroyed, a profile section left in place deleted, and every value
// restored.
void GiveBack(const ModuleState &before);

// A fixture member that takes the state when the fixture is made and gives
// it back when the fixture goes, after TearDown.
class KeepsModuleState {
public:
    KeepsModuleState() : before(TakeModuleState()) {}
    ~KeepsModuleState() { GiveBack(before); }
    KeepsModuleState(const KeepsModuleState &) = delete;
    KeepsModuleState &operator=(const KeepsModuleState &) = delete;

private:
    ModuleState before;
};
