// What the parts of the page's platform share: the calls into the page's script, and the
// page's files and keys. The converter runs in the page as one run of the program per
// answer: a run that needs a key the page has not given ends there (PageEndAtWait), and the
// page runs the program again, in a new instance, with the keys it has by then. The core is
// deterministic, so the second run does exactly what the first did, and goes on.
//   PageConsoleWrite   console text, for the page's transcript
//   PageEnd            the run ends with an exit code
//   PageEndAtWait      the run ends waiting for a key
//   PageHalt           the run stops at a call no card could answer
#pragma once

#include <cstdint>

extern "C" {
__attribute__((import_module("page"), import_name("ConsoleWrite"))) void PageConsoleWrite(
    const char* bytes, uint32_t count);
[[noreturn]] __attribute__((import_module("page"), import_name("End"))) void PageEnd(uint32_t code);
[[noreturn]] __attribute__((import_module("page"), import_name("EndAtWait"))) void PageEndAtWait();
[[noreturn]] __attribute__((import_module("page"), import_name("Halt"))) void PageHalt(
    const char* message);
}
