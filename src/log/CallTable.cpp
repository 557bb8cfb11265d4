// Checks of the call list against itself, made once by the compiler: a row
// added, moved or renumbered in CallList.inc that breaks the menu or the
// profile layout does not build.
#include "CallTable.h"

namespace {

// Each group's rows stand together, in the order Input, Core, Output,
// Export, Message: the submenus and the profile keys are taken group by
// group.
constexpr bool GroupsStandTogether()
{
    for (int call = 1; call < CallCount; call++) {
        if (CallTable[call].group < CallTable[call - 1].group)
            return false;
    }
    return true;
}

// Every command is one of 1 to 63, not one of the greyed items' 31 to 34,
// and no two calls share one.
constexpr bool CommandsAreDistinct()
{
    for (int call = 0; call < CallCount; call++) {
        int command = CallTable[call].command;
        if (command < 1 || command > LastCommand)
            return false;
        if (command >= FirstUnrelayedOutputCommand && command < FirstUnrelayedOutputCommand + 4)
            return false;
        for (int other = 0; other < call; other++) {
            if (CallTable[other].command == command)
                return false;
        }
    }
    return true;
}

// The commands of a group run on in menu order from its first.
constexpr bool CommandsRunOn(CallGroup group, int firstCommand)
{
    for (int i = 0; i < CallsInGroup[group]; i++) {
        if (CallTable[FirstCallOfGroup[group] + i].command != firstCommand + i)
            return false;
    }
    return true;
}

// The Export group's commands run on from 46 and the Message group's on
// from there, up to the last command: the later groups' items follow
// without a gap.
constexpr bool ExportCommandsFollowOutput()
{
    return CommandsRunOn(GroupExport, FirstExportCommand) &&
           FirstExportCommand + ExportCount == FirstMessageCommand;
}

constexpr bool MessageCommandsFollowExport()
{
    return CommandsRunOn(GroupMessage, FirstMessageCommand) &&
           FirstMessageCommand + CallsInGroup[GroupMessage] - 1 == LastCommand;
}

// A Message row is a switch only: the Message relay writes the record,
// naming the function the slave called.
constexpr bool MessageRowsHaveNoLines()
{
    for (int i = 0; i < CallsInGroup[GroupMessage]; i++) {
        const CallDescription &row = CallTable[FirstMessageCall + i];
        if (row.before[0].format || row.after[0].format || row.hasResult)
            return false;
    }
    return true;
}

// A filled buffer's line takes its size from a value of the same list, so
// it never stands in the lines before the forward, which the callee has
// not filled yet.
constexpr bool FilledLinesComeAfter()
{
    for (const CallDescription &call : CallTable) {
        for (int line = 0; call.before[line].format; line++) {
            if (ValuesOfLine(call.before[line].kind) != 1)
                return false;
        }
    }
    return true;
}

// The longest line lists the rows' arrays can hold, with the null end.
constexpr bool LineListsAreEnded()
{
    for (const CallDescription &call : CallTable) {
        if (call.before[5].format || call.after[4].format)
            return false;
    }
    return true;
}

// A form has the lines of its call, one for one, only a text may be wide
// where the call's is ANSI: both forms of a relay write the same values.
constexpr bool SameLines(const ArgLine *form, const ArgLine *call)
{
    for (int i = 0; form[i].format || call[i].format; i++) {
        bool wideOfText = form[i].kind == ArgWideText && call[i].kind == ArgText;
        if (!form[i].format || !call[i].format || (form[i].kind != call[i].kind && !wideOfText))
            return false;
    }
    return true;
}

constexpr bool FormsMatchTheirCalls()
{
    for (const CallDescription &form : CallFormTable) {
        const CallDescription &call = CallTable[form.call];
        if (!SameLines(form.before, call.before) || !SameLines(form.after, call.after))
            return false;
        if (form.before[5].format || form.after[4].format)
            return false;
    }
    return true;
}

static_assert(GroupsStandTogether(),
              "the calls of a group stand together, Input, Core, Output, Export, Message");
static_assert(FormsMatchTheirCalls(), "a form has its call's lines, a text perhaps wide");
static_assert(CommandsAreDistinct(), "menu commands are 1 to 63, distinct, and not 31 to 34");
static_assert(ExportCommandsFollowOutput(), "the Export commands are 46 to 60 in menu order");
static_assert(MessageCommandsFollowExport(), "the Message commands are 61 to 63 in menu order");
static_assert(MessageRowsHaveNoLines(), "a Message row has no lines of its own");
static_assert(CallsInGroup[GroupMessage] == 3 && FirstMessageCall + 3 == CallCount,
              "three kinds of message stand last: the end of a track, IPC queries, any other");
static_assert(FilledLinesComeAfter(), "a filled buffer's line stands after the forward");
static_assert(LineListsAreEnded(), "a row has at most five lines before and four after");
static_assert(CallsInGroup[GroupInput] + CallsInGroup[GroupCore] + CallsInGroup[GroupOutput] +
                      CallsInGroup[GroupExport] + CallsInGroup[GroupMessage] ==
                  CallCount,
              "every call belongs to one group");
static_assert(CallsInGroup[GroupInput] + CallsInGroup[GroupCore] + CallsInGroup[GroupOutput] == 41,
              "41 calls stand before the Export group, whose keys follow the placement's");

} // namespace
