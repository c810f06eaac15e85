#pragma once
// zundra808-render's command line: parsing, preset lookup, file names, and the jobs.
#include <string>
#include <string_view>

namespace z808render {

// "C2", "c#2", "Db2", "C-1" (C4 is MIDI 60, as the editor shows it) or a number
// 0..127. Returns false for anything else or a note outside 0..127.
bool parseNoteName(std::string_view text, int& note);

// Lower-case letters and digits of a preset name, every other run of characters made
// one '-', none at either end; "preset" when nothing is left. Never holds '/' or '.'.
std::string safeFileName(std::string_view presetName);

// A MIDI note as a file name's part: "c2", "f#1", "c-1".
std::string noteFileName(int note);

// The whole program: returns the exit status (0 done, 1 a file could not be read,
// parsed or written, 2 a wrong command line).
int runRenderTool(int argc, const char* const* argv);

} // namespace z808render
