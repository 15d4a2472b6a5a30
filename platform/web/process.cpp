// The command line the page gives a run, and the run's end.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/web/web.h"

namespace {

// Argument 0 is the program's name, as on the other platforms.
std::vector<std::string> Arguments = {"munk"};

}  // namespace

// The page adds the arguments one by one before the run; text is UTF-8, NUL-terminated.
extern "C" __attribute__((export_name("WebAddArgument"))) void WebAddArgument(const char* text) {
    Arguments.emplace_back(text);
}

uint16_t SysArgumentCount() { return uint16_t(Arguments.size() - 1); }

const char* SysArgument(uint16_t index) {
    if (index == 0 || index >= Arguments.size()) return "";
    return Arguments[index].c_str();
}

void SysExit(uint8_t code) { PageEnd(code); }
