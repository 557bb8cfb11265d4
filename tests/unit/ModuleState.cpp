/*
 * Takes a snapshot of the program's global state, names what has changed since, and puts the old
 * values back. ChangesSince takes a second snapshot and compares the two, while GiveBack first
 * destroys what was opened since and then writes the saved values. A field added to ModuleState
 * needs a line in all three functions, or its changes go unseen or stay in place. Handles and
 * pointers are saved as such, so changes inside the objects they refer to are neither reported nor
 * undone.
 */
#include "ModuleState.h"

#include "LogSwitches.h"
#include "ProfileSection.h"
#include "RelayState.h"
#include "Settings.h"
#include "SettingsMenu.h"

#include <cstring>

ModuleState TakeModuleState()
{
    ModuleState state;
    for (int call = 0; call < CallCount; call++)
        state.switches[call] = SwitchOn(CallId(call));
    for (int which = 0; which < PrefixSwitchCount; which++)
        state.prefixSwitches[which] = PrefixSwitchOn(PrefixSwitch(which));
    state.placement = LogWindowPlacement;
    state.logWindow = LogWindowHandle;
    state.logLineCount = LogLineCount;
    state.settingsMenu = SettingsMenu;
    state.profile = gProfile;
    state.relayInModule = RelayInModule;
    state.relayOutModule = RelayOutModule;
    state.slaveModule = SlaveModule;
    state.hostOutModule = HostOutModule.load();
    return state;
}

std::vector<std::string> ChangesSince(const ModuleState &before)
{
    ModuleState now = TakeModuleState();
    std::vector<std::string> changes;
    for (int call = 0; call < CallCount; call++) {
        if (now.switches[call] != before.switches[call])
            changes.push_back(std::string("the switch ") + CallTable[call].key);
    }
    for (int which = 0; which < PrefixSwitchCount; which++) {
        if (now.prefixSwitches[which] != before.prefixSwitches[which])
            changes.push_back(std::string("the switch ") + PrefixSwitches[which].key);
    }
    if (memcmp(&now.placement, &before.placement, sizeof now.placement) != 0)
        changes.push_back("LogWindowPlacement");
    // The wording follows the handle as it is now: null means destroyed, and a different window
    // counts as left open.
    if (now.logWindow != before.logWindow)
        changes.push_back(now.logWindow ? "the log window, left open" : "the log window, destroyed");
    if (now.logLineCount != before.logLineCount)
        changes.push_back("LogLineCount: " + std::to_string(before.logLineCount) + " became " +
                          std::to_string(now.logLineCount));
    if (now.settingsMenu != before.settingsMenu)
        changes.push_back("the settings menu");
    if (now.profile != before.profile)
        changes.push_back("the profile section gProfile");
    // Compared byte for byte, so a pointer inside counts by its address and not by what it points
    // to.
    if (memcmp(&now.relayInModule, &before.relayInModule, sizeof now.relayInModule) != 0)
        changes.push_back("RelayInModule");
    if (memcmp(&now.relayOutModule, &before.relayOutModule, sizeof now.relayOutModule) != 0)
        changes.push_back("RelayOutModule");
    if (now.slaveModule != before.slaveModule)
        changes.push_back("SlaveModule");
    if (now.hostOutModule != before.hostOutModule)
        changes.push_back("HostOutModule");
    return changes;
}

void GiveBack(const ModuleState &before)
{
    // This has to come before the placement is restored, because DestroyLogWindow stores the
    // window's last position in LogWindowPlacement and would overwrite the value put back. It
    // takes the settings menu down too.
    if (LogWindowHandle != before.logWindow)
        DestroyLogWindow();
    // A menu left without its window (a test that built it alone).
    if (SettingsMenu != before.settingsMenu)
        DestroySettingsMenu();
    if (gProfile != before.profile) {
        // A test may already have deleted its section and set gProfile to null; deleting null does
        // nothing.
        delete gProfile;
        gProfile = before.profile;
    }
    for (int call = 0; call < CallCount; call++)
        SetSwitch(CallId(call), before.switches[call]);
    for (int which = 0; which < PrefixSwitchCount; which++)
        SetPrefixSwitch(PrefixSwitch(which), before.prefixSwitches[which]);
    LogWindowPlacement = before.placement;
    LogLineCount = before.logLineCount;
    RelayInModule = before.relayInModule;
    RelayOutModule = before.relayOutModule;
    SlaveModule = before.slaveModule;
    HostOutModule.store(before.hostOutModule);
}
