#include "LogSwitches.h"

// All off until the settings are loaded.
std::atomic<bool> LogSwitches[CallCount];
std::atomic<int> gCallEndsDue[CallCount];

std::atomic<bool> gRecordsOff { false };

int CallForCommand(int command)
{
    for (int call = 0; call < CallCount; call++) {
        if (CallTable[call].command == command)
            return call;
    }
    return -1;
}
