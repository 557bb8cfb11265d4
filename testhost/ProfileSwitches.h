// Setting the logging switches in the profile that the plug-in reads at
// its entry: "plugin.ini" in the host's folder, the plug-in's own section.
#pragma once

#include "PluginHost.h"
#include "ProfileFormat.h"
#include "Utf8Text.h"

#include <windows.h>

#include <string>

namespace testhost {

inline void WriteSwitch(const PluginHost &host, const std::string &key, bool on)
{
    std::string section = "Morvix, " + host.PluginName();
    WritePrivateProfileStringW(WideFromUtf8(section).c_str(), WideFromUtf8(key).c_str(), on ? L"1" : L"0",
                               WideFromUtf8(host.Folder() + "plugin.ini").c_str());
}

// Turns on, in the profile, every switch that is off by default (the
// frequent calls); the others are on already.  With it every call the
// slave makes writes its record.
inline void SwitchOnFrequentCalls(const PluginHost &host)
{
    for (size_t i = 0; i < SwitchKeyCount; i++) {
        if (SwitchKey(i).value == 0)
            WriteSwitch(host, SwitchKey(i).key, true);
    }
}

} // namespace testhost
