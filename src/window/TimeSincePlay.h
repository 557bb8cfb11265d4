// "Time since Play": a switch of the log window's prefix, off by default
// and kept in the settings (bShowSincePlay), that shows each line's time as
// the time since the newest Input::Play record before it ("+12.345"
// seconds with milliseconds; before any Play, since the window's first
// line).  Only the window shows it: the log file keeps the time of day.
#pragma once

#include <cstddef>

const int SincePlayCommand = 108;
inline constexpr char SincePlayKey[] = "bShowSincePlay";
inline constexpr char SincePlayCaption[] = "Time since Play";

// Written on the window's thread (the menu, the settings), read there.
extern bool ShowSincePlay;

// The width of the relative time, "+12.345" padded with blanks, as wide
// as "HH:MM:SS.mmm".
const size_t SincePlayWidth = 12;
