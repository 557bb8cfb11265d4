// The forms in which the log window shows a line (LineForm.cpp): the
// prefix's switches, and whether the time is the time since Play; and a
// line shown again in another form.
#pragma once

#include "LinePrefix.h"

#include <cstddef>

// The form in which the list shows every one of its lines' prefixes: the
// prefix's switches, and whether the time is the time since Play.
struct ShownForm {
    PrefixForm prefix;
    bool sincePlay;
};
// The form the switches ask for now.
ShownForm CurrentShownForm();

bool SameForm(PrefixForm a, PrefixForm b);
bool SameShownForm(const ShownForm &a, const ShownForm &b);

// A line's text, its prefix in the time-of-day form of its stamp, with its
// prefix in the form `to` instead, into `out`, which has room for
// `outUnits`; the time since Play counted from `playAt` (the time of day in
// ms).
void ReformLine(const wchar_t *line, const LineStamp &stamp, const ShownForm &to, unsigned long playAt,
                wchar_t *out, size_t outUnits);
