// vork's command line: a command, its operands, and options anywhere among them.
#include <cstdio>
#include <cstring>
#include <vector>

#include "vork/vork.h"

namespace {

// One row drives three steps: FindCommand matches Name, ParseCommandLine checks the operand count
// and copies Run out, and --help after the command picks Help.
struct CommandRow {
    const char* Name;
    Command Run;
    // Counted without the command word itself. It must be at least 1, since ParseCommandLine reads
    // words[1] for every command once the count matches.
    size_t Operands;   // FILE, and OUT for export
    const char* Help;  // for "vork COMMAND --help"
};

// Fail prints this after each complaint, so it stays short and ends in a newline of its own.
constexpr const char* UsageText =
    "usage: vork info [-p] FILE\n"
    "       vork show [-p] FILE\n"
    "       vork export [-p] [--format png|ppm|pcx] FILE OUT\n"
    "       vork import [-p] [options] PICTURE...\n"
    "Try 'vork --help' for more information.\n";

// WriteHelp falls back to this text when --help comes without a command that FindCommand knows.
constexpr const char* HelpText =
    "Usage: vork info [-p] FILE\n"
    "       vork show [-p] FILE\n"
    "       vork export [-p] [--format png|ppm|pcx] FILE OUT\n"
    "       vork import [-p] [options] PICTURE...\n"
    "Reads a VORK picture file as munk writes it, checking every rule of the format.\n"
    "\n"
    "Commands:\n"
    "  info FILE        print the size, the escape colour, the chunks, stream bytes,\n"
    "                   literals, triples and colours used, and whether the stream\n"
    "                   checks (as plain, or with the password of -p)\n"
    "  show FILE        show the picture until Enter, Escape or the window closes\n"
    "  export FILE OUT  write the picture as PNG, PPM or 8-bit PCX, chosen by the\n"
    "                   extension of OUT (.png, .ppm, .pcx) or by --format; OUT is\n"
    "                   only written once the whole file has read back without a fault;\n"
    "                   OUT '-' writes to standard output and needs --format\n"
    "  import PICTURE   convert PNG, JPEG, GIF, BMP, WebP, TIFF, PNM or PCX pictures\n"
    "                   into VORK files (see 'vork import --help')\n"
    "\n"
    "Options:\n"
    "  -p, --protected  the file is password-protected; the password is read from\n"
    "                   the terminal without echo, or as one line from standard input\n"
    "                   when that is not a terminal\n"
    "  --format FORMAT  png, ppm or pcx: the format of export\n"
    "  -h, --help       print this help (after a command: the command's) and exit\n"
    "  -V, --version    print the version and exit\n"
    "\n"
    "Exit status: 0 when done, 1 when the file is refused or OUT cannot be written,\n"
    "2 for a bad command line, 130 when Ctrl-C ends the password prompt.\n";

// Each command's own help, for "vork COMMAND --help".
constexpr const char* InfoHelpText =
    "Usage: vork info [-p] FILE\n"
    "Prints what the VORK file FILE holds, one \"name: value\" line each: the size, the\n"
    "escape colour, the chunks, stream bytes, literals, triples and colours used, and\n"
    "whether the stream checks (as plain, or with the password of -p).\n"
    "\n"
    "Options:\n"
    "  -p, --protected  the file is password-protected; the password is read from\n"
    "                   the terminal without echo, or as one line from standard input\n"
    "                   when that is not a terminal\n"
    "  -h, --help       print this help and exit\n"
    "\n"
    "Exit status: 0 when the file reads, 1 when it is refused, 2 for a bad command line,\n"
    "130 when Ctrl-C ends the password prompt.\n";

constexpr const char* ShowHelpText =
    "Usage: vork show [-p] FILE\n"
    "Shows the picture of the VORK file FILE until Enter, Escape or the window closes.\n"
    "\n"
    "Options:\n"
    "  -p, --protected  the file is password-protected (the password as for info)\n"
    "  -h, --help       print this help and exit\n"
    "\n"
    "Exit status: 0 when shown, 1 when the file is refused, 2 for a bad command line,\n"
    "130 when Ctrl-C ends the password prompt.\n";

constexpr const char* ExportHelpText =
    "Usage: vork export [-p] [--format png|ppm|pcx] FILE OUT\n"
    "Writes the picture of the VORK file FILE as PNG, PPM or 8-bit PCX, chosen by the\n"
    "extension of OUT (.png, .ppm, .pcx) or by --format. OUT is only written once the\n"
    "whole file has read back without a fault, under a name of its own beside OUT that\n"
    "takes OUT's name when complete; OUT '-' writes to standard output and needs --format.\n"
    "\n"
    "Options:\n"
    "  -p, --protected  the file is password-protected (the password as for info)\n"
    "  --format FORMAT  png, ppm or pcx\n"
    "  -h, --help       print this help and exit\n"
    "\n"
    "Exit status: 0 when done, 1 when the file is refused or OUT cannot be written,\n"
    "2 for a bad command line, 130 when Ctrl-C ends the password prompt.\n";

// A row with Command::Export must keep 2 operands, because ParseCommandLine reads words[2] for it
// without another check.
constexpr CommandRow Commands[] = {
    {"info", Command::Info, 1, InfoHelpText},
    {"show", Command::Show, 1, ShowHelpText},
    {"export", Command::Export, 2, ExportHelpText},
};

constexpr const char* FormatOption = "--format";

// Returns false in every case, so a check can report and give up in one expression: "return
// Fail(...)" or "condition || Fail(...)".
[[nodiscard]] bool Fail(const std::string& what) {
    // The message goes in as an argument and not as the format string, so a percent sign in a word
    // the user typed is printed as it stands.
    std::fprintf(stderr, "vork: %s\n%s", what.c_str(), UsageText);
    return false;
}

// Matches the whole name, case included. The pointer leads into the constant table, so it stays
// valid for the whole run.
const CommandRow* FindCommand(const std::string& name) {
    for (const CommandRow& row : Commands) {
        if (name == row.Name) return &row;
    }
    return nullptr;
}

// Fail runs only when the lookup gives nullptr. When --format is repeated, the last one wins, but
// an unknown name in any of them ends the parse.
bool TakeFormat(const std::string& name, Options& options) {
    options.Format = FindFormat(name);
    return options.Format != nullptr || Fail("unknown format '" + name + "' (png, ppm or pcx)");
}

// The options are taken wherever they stand; "--" ends them and "-" is an operand.
bool SplitArguments(int argc, char** argv, Options& options, std::vector<std::string>& words,
                    bool& formatGiven) {
    bool optionsEnded = false;
    // Starts at 1 because argv[0] is the program's name.
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        // This test comes first so that "-" and, after "--", words such as "-p" never reach the
        // option tests: "info -- -p" gives the words "info" and "-p". An empty word also counts as
        // an operand.
        if (optionsEnded || word == "-" || word.empty() || word[0] != '-') {
            words.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word == "-p" || word == "--protected") {
            options.Protected = true;
        } else if (word == "-h" || word == "--help") {
            options.Help = true;
        } else if (word == "-V" || word == "--version") {
            options.Version = true;
        } else if (word == FormatOption) {
            // Without this check the next line would build a string from argv[argc], which is a
            // null pointer.
            if (i + 1 == argc) return Fail("--format needs a format (png, ppm or pcx)");
            // The following word is consumed whatever it looks like, so "--format -p" looks up
            // "-p" as a format and does not set Protected.
            if (!TakeFormat(argv[++i], options)) return false;
            // Kept apart from options.Format so that ParseCommandLine can turn down --format for
            // commands other than export.
            formatGiven = true;
        } else if (word.rfind(std::string(FormatOption) + "=", 0) == 0) {
            // Skips the 8 characters of "--format" and the equals sign, so "--format=png" leaves
            // "png".
            if (!TakeFormat(word.substr(std::strlen(FormatOption) + 1), options)) return false;
            formatGiven = true;
        } else {
            // Short options cannot be joined: "-pV" equals none of the words above and ends here.
            return Fail("unknown option '" + word + "'");
        }
    }
    return true;
}

}  // namespace

// On true, the caller must look at Help and Version before Run, File and Out, which are not filled
// in when either is set.
bool ParseCommandLine(int argc, char** argv, Options& options) {
    std::vector<std::string> words;
    bool formatGiven = false;
    if (!SplitArguments(argc, argv, options, words, formatGiven)) return false;
    if (options.Help && !words.empty() && FindCommand(words[0]) != nullptr) {
        options.HelpText = FindCommand(words[0])->Help;
    }
    // Comes before the operand checks, so "vork export --help" passes without FILE and OUT. A bad
    // option has already failed in SplitArguments, even beside --help.
    if (options.Help || options.Version) return true;
    if (words.empty()) return Fail("no command given");

    const CommandRow* command = FindCommand(words[0]);
    if (command == nullptr) return Fail("unknown command '" + words[0] + "'");
    options.Run = command->Run;
    // The subtraction cannot wrap, as words is known not to be empty here; "export a b" gives 3 -
    // 1 = 2.
    if (words.size() - 1 != command->Operands) {
        // There are wordings for one and for two operands only, so a command with another count
        // needs its own.
        return Fail(command->Operands == 1 ? std::string(command->Name) + " takes one FILE"
                                           : std::string(command->Name) + " takes FILE and OUT");
    }
    options.File = words[1];
    if (options.File == "-") return Fail("FILE must be a file: standard input is not read");
    if (command->Run != Command::Export) {
        return !formatGiven || Fail("--format goes with export only");
    }

    options.Out = words[2];
    // An explicit format wins over the extension: "--format ppm a b.png" writes PPM. This relies
    // on Format being null on entry unless TakeFormat set it.
    if (options.Format != nullptr) return true;
    // Tested before FormatOfPath so that the message speaks of standard output and not of a file
    // name.
    if (options.Out == "-") return Fail("writing to standard output needs --format");
    options.Format = FormatOfPath(options.Out);
    return options.Format != nullptr ||
           Fail("cannot tell the format of '" + options.Out +
                "' from its name: give it .png, .ppm or .pcx, or use --format");
}

// Help that was asked for goes to standard output, while the usage after a mistake goes to
// standard error.
void WriteHelp(const Options& options) {
    std::fputs(options.HelpText != nullptr ? options.HelpText : HelpText, stdout);
}
