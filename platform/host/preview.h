// What the host says about the picture it shows, or cannot show, while the program waits:
// the window's title and the terminal picture's caption, and the one hint line on the
// terminal when nothing can be shown. None of it goes to standard output.
//   PreviewWords        the program's own words for the keys at the wait
//   SetPreviewWords     the program's words, set once at its start
//   PreviewCaption      name, size and keys, as title and caption show them
//   PreviewHint         the hint line on the controlling terminal, once per run
//   PrintableName       a name with its control characters replaced, safe on a terminal
#pragma once

#include <string>

struct PreviewWords {
    const char* Program;     // "munk"
    const char* Keys;        // after the name and size: "Enter: convert · Ctrl-C: cancel"
    const char* HintBefore;  // the hint says HintBefore NAME HintAfter; nullptr for no hint
    const char* HintAfter;
};

void SetPreviewWords(const PreviewWords& words);
// "munk: NAME W×H · KEYS", the size the canvas's as SysShowCanvas gave it.
std::string PreviewCaption();
// "munk: no preview (WHY); press Enter to convert NAME, Ctrl-C to cancel" on the controlling
// terminal (standard error when there is none), when standard input is a terminal and the
// program's words have a hint; at most once in a run.
void PreviewHint(const char* why);
std::string PrintableName(const char* name);
