// What the host says about the picture it shows, or cannot show, while the program waits:
// the window's title and the terminal picture's caption, and the one hint line on the
// terminal when nothing can be shown. None of it goes to standard output.
//   PreviewWords        the program's own words for the keys at the wait
//   SetPreviewWords     the program's words, set once at its start
//   PreviewCaption      name, size and keys, as title and caption show them
//   PreviewHint         the hint line on the controlling terminal, once per run
// PreviewWords and PrintableName come from platform/card/preview_words.h, shared with Windows.
#pragma once

#include <string>

#include "platform/card/preview_words.h"

void SetPreviewWords(const PreviewWords& words);
// "munk: NAME W×H · KEYS", the size the canvas's as SysShowCanvas gave it.
std::string PreviewCaption();
// "munk: no preview (WHY); press Enter to convert NAME, Ctrl-C to cancel" on the controlling
// terminal (standard error when there is none), when standard input is a terminal and the
// program's words have a hint; at most once in a run.
void PreviewHint(const char* why);
