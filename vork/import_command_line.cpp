// vork import's command line: options anywhere among the pictures, "--" ending them, and
// every option's value either in the next word or after "=".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vork/import.h"

namespace {

// Printed by Fail right after its message, so it must end in a newline of its own.
constexpr const char* UsageText =
    "usage: vork import [-p] [-o OUT.vrk | -d DIR] [--colours N] [--dither]\n"
    "                   [--background COLOUR] [--fit WxH] [-j N] PICTURE...\n"
    "Try 'vork import --help' for more information.\n";

// The ranges and limits here are plain text, tied to no constant: when a range that the option
// table or ReadNumber's callers check changes, this text and the option's Wanted text must change
// with it.
constexpr const char* HelpText =
    "Usage: vork import [-p] [options] PICTURE...\n"
    "Converts pictures into VORK files in at most 255 colours, chosen among the 6-bit levels\n"
    "of a VESA screen, and writes them with munk's own encoder: PNG, JPEG, GIF (the first\n"
    "frame), BMP, WebP, TIFF, PNM and PCX of every kind. Each output is written beside its\n"
    "final name and takes that name only when it is complete; an existing file of that\n"
    "name is replaced. One line per picture: its name, size, colours, PSNR against the\n"
    "picture in dB, and the bytes of its VORK file.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT     the VORK file of the one PICTURE (default: PICTURE with its\n"
    "                       extension replaced by .vrk, beside it)\n"
    "  -d, --directory DIR  NAME.vrk in DIR for each picture NAME.EXT\n"
    "  -p, --protected      password-protected files; the password is read from the\n"
    "                       terminal without echo, or as one line from standard input\n"
    "                       when that is not a terminal, once for all pictures\n"
    "  --colours N          at most N colours, 2 to 255 (default 255); also --colors\n"
    "  --dither             error diffusion, bounded so that a smooth area keeps near\n"
    "                       colours (default none, which also keeps the runs that the\n"
    "                       VORK stream compresses)\n"
    "  --background COLOUR  what transparent parts are laid over: RRGGBB in hex, or\n"
    "                       black or white (default black)\n"
    "  --fit WxH            scale larger pictures down to fit WxH, keeping the aspect\n"
    "                       ratio: a display mode such as 640x400, 640x480, 800x600,\n"
    "                       1024x768 or 1280x1024, or any other box\n"
    "  -j, --jobs N         convert N pictures at a time, 1 to 64 (default: one per core)\n"
    "  -h, --help           print this help and exit\n"
    "  -V, --version        print the version and exit\n"
    "\n"
    "A picture larger than 16777216 pixels or 65535 a side is refused before it is decoded,\n"
    "and one whose canvas munk's display cannot hold is refused with a hint to use --fit.\n"
    "\n"
    "Exit status: 0 when every picture was converted, 1 when any was not (each is named),\n"
    "2 for a bad command line, 130 when Ctrl-C ends the password prompt.\n";

// Returns false in every case, so that a caller can report and give up in one expression, as in
// return Fail(...) or Take(...) || Fail(...).
[[nodiscard]] bool Fail(const std::string& what) {
    std::fprintf(stderr, "vork: %s\n%s", what.c_str(), UsageText);
    return false;
}

// A whole decimal number from low to high, nothing before or after it.
bool ReadNumber(const std::string& text, uint32_t low, uint32_t high, uint32_t& value) {
    // Nine digits reach at most 999999999, which fits in 32 bits, so the conversion below cannot
    // overflow. Leading zeros count too: 0000000064 is refused for its ten digits.
    if (text.empty() || text.size() > 9) return false;
    // strtoul by itself would skip leading spaces, accept a sign and stop quietly at the first
    // other character, so every character is checked first.
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    // Written before the range is checked: after a false return value may hold a number out of
    // range, and the caller must not use it.
    value = uint32_t(std::strtoul(text.c_str(), nullptr, 10));
    return value >= low && value <= high;
}

// FitWidth may already be set when the height is refused; the false return then ends the whole
// parse.
bool ReadBox(const std::string& text, ImportOptions& options) {
    // Splits at the first x: 1024x768 gives 1024 and 768. A missing side leaves an empty text, and
    // a second x stays in the height's text; ReadNumber refuses both.
    const size_t cross = text.find_first_of("xX");
    if (cross == std::string::npos) return false;
    return ReadNumber(text.substr(0, cross), 1, MostSide, options.FitWidth) &&
           ReadNumber(text.substr(cross + 1), 1, MostSide, options.FitHeight);
}

bool ReadColour(const std::string& text, uint8_t colour[3]) {
    struct NamedColour {
        const char* Name;
        uint8_t Level;
    };
    // One level serves all three channels, so only greys can be named in this table. The names
    // match in lower case only.
    constexpr NamedColour Names[] = {{"black", 0}, {"white", 255}};
    for (const NamedColour& named : Names) {
        if (text == named.Name) {
            std::memset(colour, named.Level, 3);
            return true;
        }
    }
    // A leading # is optional, and is dropped before the digits are counted.
    const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (hex.size() != 6) return false;
    for (char c : hex) {
        if (std::strchr("0123456789abcdefABCDEF", c) == nullptr) return false;
    }
    // Two digits a channel, red first: FF8000 gives 255, 128, 0.
    for (int i = 0; i < 3; ++i)
        colour[i] = uint8_t(std::strtoul(hex.substr(size_t(i) * 2, 2).c_str(), nullptr, 16));
    return true;
}

// One row for each option that takes a value. Take stores the value and returns false when it is
// refused, and TakeValueOption then builds the message from Long and Wanted.
struct ValueOption {
    const char* Short;  // nullptr when there is none; or a second long spelling
    const char* Long;
    bool (*Take)(const std::string& value, ImportOptions& options);
    const char* Wanted;  // what the value must be, for the message
};

// An option given twice simply runs Take again, so the last value stands.
constexpr ValueOption ValueOptions[] = {
    {"-o", "--output",
     [](const std::string& v, ImportOptions& o) {
         o.Out = v;
         return !v.empty();
     },
     "a file name"},
    {"-d", "--directory",
     [](const std::string& v, ImportOptions& o) {
         o.Directory = v;
         return !v.empty();
     },
     "a directory"},
    {"--colors", "--colours",
     [](const std::string& v, ImportOptions& o) {
         uint32_t n = 0;
         if (!ReadNumber(v, 2, 255, n)) return false;
         // The range check above makes this narrowing to 16 bits lossless.
         o.Colours = uint16_t(n);
         return true;
     },
     "a number from 2 to 255"},
    {nullptr, "--background",
     [](const std::string& v, ImportOptions& o) { return ReadColour(v, o.Background); },
     "RRGGBB in hex, black or white"},
    {nullptr, "--fit", [](const std::string& v, ImportOptions& o) { return ReadBox(v, o); },
     "WxH, for example 1024x768"},
    {"-j", "--jobs",
     [](const std::string& v, ImportOptions& o) {
         uint32_t n = 0;
         if (!ReadNumber(v, 1, MostJobs, n)) return false;
         o.Jobs = uint16_t(n);
         return true;
     },
     "a number from 1 to 64"},
};

// Flag points to a member of ImportOptions, so one loop can set whichever bool the row names.
struct FlagOption {
    const char* Short;
    const char* Long;
    bool ImportOptions::*Flag;
};

constexpr FlagOption FlagOptions[] = {
    {"-p", "--protected", &ImportOptions::Protected},
    {nullptr, "--dither", &ImportOptions::Dither},
    {"-h", "--help", &ImportOptions::Help},
    {"-V", "--version", &ImportOptions::Version},
};

// The null test comes first because comparing a std::string with a null pointer is undefined.
bool Is(const char* name, const std::string& word) { return name != nullptr && word == name; }

// The option of word, with its value from "--long=value" or from the next argument.
bool TakeValueOption(int argc, char** argv, int& i, ImportOptions& options, bool& taken) {
    const std::string word = argv[i];
    for (const ValueOption& option : ValueOptions) {
        std::string value;
        // The = is part of the prefix, so --fit=800x600 matches and --fitting does not. One-letter
        // options have no such form: -j4 and -j=4 both end as unknown options.
        const std::string withEquals = std::string(option.Long) + "=";
        // A long spelling in Short (--colors) takes "=" too.
        const std::string otherWithEquals = option.Short != nullptr && option.Short[1] == '-'
                                                ? std::string(option.Short) + "="
                                                : withEquals;
        // rfind from position 0 can match only at the start of the word, which makes it a prefix
        // test.
        if (word.rfind(withEquals, 0) == 0) {
            value = word.substr(withEquals.size());
        } else if (word.rfind(otherWithEquals, 0) == 0) {
            value = word.substr(otherWithEquals.size());
        } else if (Is(option.Short, word) || Is(option.Long, word)) {
            if (i + 1 == argc) return Fail(word + " needs " + option.Wanted);
            // i is the caller's loop index, so the value is not read again as an argument. The
            // next word is taken whatever it looks like: -o --dither names a file --dither.
            value = argv[++i];
        } else {
            continue;
        }
        taken = true;
        return option.Take(value, options) ||
               Fail("'" + value + "' for " + option.Long + " is not " + option.Wanted);
    }
    // No row matched: taken is still false, and that, not the return value, tells the caller that
    // the option is unknown.
    return true;
}

}  // namespace

// Reads all the words first and checks how they combine afterwards, so the order of options and
// pictures does not matter. On false the message has already been printed and options may be
// partly filled.
bool ParseImportCommandLine(int argc, char** argv, ImportOptions& options) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // A lone - is kept as a picture here, so that the check after the loop can refuse it with
        // its own message.
        if (optionsEnded || word == "-" || word.empty() || word[0] != '-') {
            options.Pictures.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        bool taken = false;
        for (const FlagOption& flag : FlagOptions) {
            if (Is(flag.Short, word) || Is(flag.Long, word)) {
                options.*flag.Flag = true;
                taken = true;
            }
        }
        if (!taken && !TakeValueOption(argc, argv, i, options, taken)) return false;
        if (!taken) return Fail("unknown option '" + word + "'");
    }
    // Help and version need no picture, so they return before the checks below, but a bad option
    // anywhere on the line has already failed in the loop.
    if (options.Help || options.Version) return true;
    if (options.Pictures.empty()) return Fail("import needs at least one PICTURE");
    for (const std::string& picture : options.Pictures) {
        if (picture == "-") return Fail("PICTURE must be a file: standard input is not read");
    }
    // Non-empty means given, because both options refuse an empty value.
    if (!options.Out.empty() && !options.Directory.empty())
        return Fail("-o and -d do not go together");
    if (!options.Out.empty() && options.Pictures.size() != 1)
        return Fail("-o names the output of one PICTURE; use -d for several");
    // Standard output carries the report, and a VORK file is no text for a terminal.
    if (options.Out == "-")
        return Fail(
            "-o - would write the VORK file to standard output, which carries the "
            "report; name a file");
    return true;
}

void WriteImportHelp() { std::fputs(HelpText, stdout); }
