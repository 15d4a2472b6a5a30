// The converter's entry: banner, command line, the checks of the input, and the output file.
#include "common/console.h"
#include "common/helpers.h"
#include "common/refusal.h"
#include "driver/munk.h"
#include "encoding/conversion_state.h"
#include "encoding/protection.h"
#include "pcx/pcx.h"
#include "platform/platform.h"

namespace {

constexpr const char* UsageLines[] = {
    "",
    "use: MUNK c/p[mode] <PCXname>[.pcx] <VORKname>[.vrk] to run...",
    "",
    "where [c] means - compressed ",
    "      [p] means - compressed and password-protected",
    "",
};

// The usage block is the answer when it is asked for: no argument at all, or one of these
// alone. Any other command line it cannot run is a mistake.
constexpr const char* HelpArguments[] = {"-h", "--help", "/?"};
constexpr uint8_t UsageAskedFor = 0;
constexpr uint8_t UsageMistaken = 1;
// The version line is the answer to one of these alone, with nothing before it, so that a
// script reads "munk VERSION" as the first line.
constexpr const char* VersionArguments[] = {"--version", "-V"};

bool SameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

template <unsigned Count>
bool IsAloneOneOf(const char* const (&arguments)[Count]) {
    if (SysArgumentCount() != 1) return false;
    for (const char* argument : arguments) {
        if (SameText(SysArgument(1), argument)) return true;
    }
    return false;
}

bool AsksForUsage() { return SysArgumentCount() == 0 || IsAloneOneOf(HelpArguments); }

[[noreturn]] void ShowVersion() {
    WriteLine("munk " MUNK_VERSION);
    SysExit(0);
}

void WriteBanner() {
    WriteBlankLine();
    WriteLine("Single PCX To VORK Konverter by the munk developers");
    WriteLine("Shows you the picture before converting...");
}

[[noreturn]] void ShowUsage() {
    for (const char* line : UsageLines) WriteLine(line);
    SysExit(AsksForUsage() ? UsageAskedFor : UsageMistaken);
}

// The mode letter is exactly "c" or "p": one lower-case letter and nothing else.
bool IsModeLetter(const char* argument) {
    return (argument[0] == 'c' || argument[0] == 'p') && argument[1] == '\0';
}

void CreateOutput(const char* pcxName, const char* vorkName) {
    // Creating the output truncates it: it must not be the picture about to be read.
    if (SysSameFile(pcxName, vorkName)) Refuse(Refusal::CannotCreate, vorkName);
    uint16_t status = SysCreateFile(vorkName, State.Output);
    if (status == DosPathNotFound) Refuse(Refusal::InvalidName, vorkName);
    if (status != 0) Refuse(Refusal::CannotCreate, vorkName);
}

}  // namespace

void RunMunk() {
    if (IsAloneOneOf(VersionArguments)) ShowVersion();
    WriteBanner();
    if (SysArgumentCount() != 3 || !IsModeLetter(SysArgument(1))) ShowUsage();
    const char* pcxName = SysArgument(2);
    const char* vorkName = SysArgument(3);
    State.ProtectMode = SysArgument(1)[0] == 'p';
    if (State.ProtectMode) ReadPassword();
    if (!FileExists(pcxName)) Refuse(Refusal::FileNotFound, pcxName);
    CheckPcxHeader(pcxName);
    CreateOutput(pcxName, vorkName);
    RunConversion(pcxName, vorkName);
}
