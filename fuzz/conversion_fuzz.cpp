// The whole conversion, in-process: "munk c|p picture.pcx picture.vrk" on arbitrary PCX bytes
// with arbitrary keys typed, on the emulated card.
//
// The input is the PCX file, then the keys, then one control byte: bit 0 chooses protected
// mode, bits 1 to 7 the number of keys before it (as many as there are, when the input is
// shorter). The keys are everything the console reads: the password dialogue in protected
// mode, then the wait for Enter, where the end of the keys counts as Enter.
//
// Each run starts as a process of its own would: the converter's state, the video state, the
// card with its memory, and the console's memory of the last line end are reset, and the
// output file is removed, or, for every other input, an older output is put in its place;
// beside it, by the input's size, the pending name holds nothing, a killed run's leftover
// (empty, or beginning with VORKV3), which the run takes over, or a file of the user's, which
// every run that reaches the create refuses with exit code 5 and leaves as it was. Its
// outcome is then checked against a model of the conversion that
// shares no code with the converter (fuzz/support/conversion_model.h): a run that must
// convert exits with 0, leaves the card's memory exactly as the decoder must paint it, loads
// the palette into the DAC, and writes a VORK file that an independent reader
// (tests/support/independent_reader.h) reads back cleanly, with the canvas, the palette, the escape
// and every pixel of the model; every other run leaves the older output exactly as it was, or
// no output where there was none, and exits with its own code; no run leaves a pending output
// in the folder.
//
// The work a run can take is bounded by the card: a canvas is converted only when it fits
// the card's 16 MiB, so no run reads more than 16 Mi pixels.
#include <dirent.h>
#include <unistd.h>

#include <string>

#include "common/console.h"
#include "common/conversion_state.h"
#include "common/vector_path.h"
#include "driver/munk.h"
#include "fuzz/support/conversion_model.h"
#include "fuzz/support/harness.h"
#include "pcx/pcx.h"
#include "platform/card/card.h"
#include "tests/support/independent_reader.h"
#include "video/frame_buffer.h"

namespace {

static_assert(ModelCardBytes == CardMemoryBytes, "the model card is the emulated one");

constexpr uint8_t ProtectBit = 0x01;
constexpr uint8_t KeyCountShift = 1;

char Program[] = "munk";
char Mode[] = "c";
std::string PcxName;
std::string VorkName;
std::string FolderName;
std::string PendingName;
const Bytes OldOutput = {'V', 'O', 'R', 'K', 'V', '3', 'o', 'l', 'd'};

// What is under the pending name before the run.
enum class Leftover : uint8_t { None, Empty, KilledRun, UsersFile };
constexpr uint8_t LeftoverKinds = 4;
const Bytes KilledRunBytes = {'V', 'O', 'R', 'K', 'V', '3', 0x40, 0x01};
const Bytes UsersBytes = {'n', 'o', 't', 'e', 's'};
constexpr uint8_t CannotCreateExitCode = 5;
char* Arguments[5];
ModelCard* Model = nullptr;

void Start() {
    if (Model != nullptr) return;
    PcxName = FuzzPath("picture.pcx");
    VorkName = FuzzPath("picture.vrk");
    FolderName = VorkName.substr(0, VorkName.rfind('/'));
    PendingName = VorkName + ".munk-new";
    Arguments[0] = Program;
    Arguments[1] = Mode;
    Arguments[2] = PcxName.data();
    Arguments[3] = VorkName.data();
    Arguments[4] = nullptr;
    FuzzStart(4, Arguments);
    Model = new ModelCard;
}

struct Input {
    Bytes Pcx;
    Bytes Keys;
    bool Protect = false;
};

Input Split(const uint8_t* data, size_t size) {
    Input input;
    if (size == 0) return input;
    uint8_t control = data[size - 1];
    size_t keyCount = control >> KeyCountShift;
    if (keyCount > size - 1) keyCount = size - 1;
    size_t pcxBytes = size - 1 - keyCount;
    input.Pcx.assign(data, data + pcxBytes);
    input.Keys.assign(data + pcxBytes, data + size - 1);
    input.Protect = (control & ProtectBit) != 0;
    return input;
}

// One call per subsystem that keeps state from one run to the next.
void ResetConverter() {
    State = ConversionState{};
    Video = VideoState{};
    PcxStatus = PcxDecoded;
    ResetConsole();
    ResetCard();
}

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::EndsBeforeOutput:
            return "ends before the output is created";
        case Outcome::DisplayRefuses:
            return "is refused by the display";
        case Outcome::CutShort:
            return "ends inside its picture";
        case Outcome::AllColours:
            return "uses all 256 colours";
        case Outcome::Converts:
            return "converts";
    }
    return "?";
}

void CheckCard(const ConversionModel& model) {
    int64_t address = Model->FirstDifference(CardMemory());
    if (address >= 0) {
        FuzzFinding("video memory at %lld holds %u where the decoder must leave %u",
                    static_cast<long long>(address), CardMemory()[address],
                    Model->At(uint32_t(address)));
    }
    if (model.Result != Outcome::Converts && model.Result != Outcome::AllColours &&
        model.Result != Outcome::CutShort) {
        return;
    }
    Bytes dac(Card.Dac, Card.Dac + CardDacBytes);
    Bytes expected = model.HasPalette ? model.Palette : Bytes(CardDacBytes, 0);
    if (dac != expected) FuzzFinding("the DAC does not hold the picture's palette");
}

void CheckVorkFile(const ConversionModel& model, bool protect, const Bytes& file) {
    VorkImage image = protect ? ReadProtectedVork(file, model.Password) : ReadVork(file);
    if (!image.Error.empty()) FuzzFinding("the VORK file does not read: %s", image.Error.c_str());
    if (image.Width != model.Width || image.Height != model.Height) {
        FuzzFinding("the VORK file is %ux%u, the canvas %ux%u", image.Width, image.Height,
                    model.Width, model.Height);
    }
    if (image.Palette != model.Palette) FuzzFinding("the VORK file has the wrong palette");
    if (image.Escape != model.Escape) {
        FuzzFinding("the escape is %u, the lowest unused colour %u", image.Escape, model.Escape);
    }
    for (uint32_t y = 0; y < model.Height; ++y) {
        for (uint32_t x = 0; x < model.Width; ++x) {
            uint8_t stored = image.Pixels[size_t(y) * model.Width + x];
            uint8_t painted = Model->At(ModelAddress(model, x, y));
            if (stored != painted) {
                FuzzFinding("pixel (%u, %u) is %u in the VORK file and %u on the screen", x, y,
                            stored, painted);
            }
        }
    }
}

// Only the picture and the output may be in the run's folder afterwards: a pending output
// is gone once the run ends, however it ends; a file of the user's under its name stays, and
// so does a leftover that no run reached.
void CheckFolder(Leftover leftover, bool reachesTheCreate) {
    DIR* folder = opendir(FolderName.c_str());
    if (folder == nullptr) FuzzFinding("harness: cannot list %s", FolderName.c_str());
    std::string stray;
    while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        bool kept = (leftover == Leftover::UsersFile ||
                     (leftover != Leftover::None && !reachesTheCreate)) &&
                    name == "picture.vrk.munk-new";
        if (name != "." && name != ".." && name != "picture.pcx" && name != "picture.vrk" &&
            !kept) {
            stray = name;
        }
    }
    closedir(folder);
    if (!stray.empty()) FuzzFinding("the run leaves %s in its folder", stray.c_str());
    if (leftover != Leftover::UsersFile) return;
    Bytes kept;
    if (!FuzzReadFile(PendingName, kept) || kept != UsersBytes) {
        FuzzFinding("the user's file under the pending name is not left as it was");
    }
}

void CheckOutcome(const ConversionModel& model, bool protect, int exitCode, const Bytes* old,
                  Leftover leftover) {
    Bytes output;
    bool hasOutput = FuzzReadFile(VorkName, output);
    const char* outcome = OutcomeName(model.Result);
    if (exitCode == FuzzReturned) FuzzFinding("the converter returned without ending");
    CheckFolder(leftover, model.Result != Outcome::EndsBeforeOutput);
    // The user's file under the pending name refuses the output at its create: nothing is
    // shown and nothing is written.
    if (leftover == Leftover::UsersFile && model.Result != Outcome::EndsBeforeOutput) {
        if (exitCode != CannotCreateExitCode) {
            FuzzFinding(
                "a run that %s meets a user's file under the pending name and exits "
                "with %d",
                outcome, exitCode);
        }
        if (old == nullptr && hasOutput) FuzzFinding("a refused create leaves an output");
        if (old != nullptr && (!hasOutput || output != *old)) {
            FuzzFinding("a refused create does not leave the old output as it was");
        }
        Model->Clear();
        CheckCard(ConversionModel{Outcome::EndsBeforeOutput, {}, 0, 0, 0, false, {}, 0});
        return;
    }
    if (model.Result != Outcome::Converts) {
        if (old == nullptr && hasOutput) FuzzFinding("a run that %s leaves an output", outcome);
        if (old != nullptr && (!hasOutput || output != *old)) {
            FuzzFinding("a run that %s does not leave the old output as it was", outcome);
        }
    }
    switch (model.Result) {
        case Outcome::EndsBeforeOutput:
            break;
        case Outcome::DisplayRefuses:
            if (exitCode == 0) FuzzFinding("a run that %s exits with 0", outcome);
            break;
        case Outcome::CutShort:
            if (exitCode != 2) FuzzFinding("a run that %s exits with %d", outcome, exitCode);
            break;
        case Outcome::AllColours:
            if (exitCode != 6) FuzzFinding("a run that %s exits with %d", outcome, exitCode);
            break;
        case Outcome::Converts:
            if (exitCode != 0) FuzzFinding("a run that %s exits with %d", outcome, exitCode);
            if (!hasOutput) FuzzFinding("a run that %s leaves no output file", outcome);
            CheckVorkFile(model, protect, output);
            break;
    }
    CheckCard(model);
}

// One run of the converter on the vector path, from a fresh start; its exit code.
int RunOnPath(const Input& input, VectorPath path, bool replaces, Leftover leftover) {
    unlink(VorkName.c_str());
    if (replaces) FuzzWriteFile(VorkName, OldOutput.data(), OldOutput.size());
    unlink(PendingName.c_str());
    if (leftover == Leftover::Empty) FuzzWriteFile(PendingName, nullptr, 0);
    if (leftover == Leftover::KilledRun) {
        FuzzWriteFile(PendingName, KilledRunBytes.data(), KilledRunBytes.size());
    }
    if (leftover == Leftover::UsersFile) {
        FuzzWriteFile(PendingName, UsersBytes.data(), UsersBytes.size());
    }
    ResetConverter();
    UseVectorPath(path);
    return FuzzRun(RunMunk, input.Keys);
}

}  // namespace

// The run on the processor's widest path is checked against the model; the runs on the
// narrower paths it has must end the same way, with the same output and the same screen.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Start();
    Input input = Split(data, size);
    Mode[0] = input.Protect ? 'p' : 'c';
    FuzzWriteFile(PcxName, input.Pcx.data(), input.Pcx.size());
    // Every other input finds an older output of the same name, which only a conversion may
    // replace.
    const bool replaces = size % 2 == 1;
    const Leftover leftover = Leftover(size / 2 % LeftoverKinds);
    uint8_t widest = 0;
    while (widest + 1 < VectorPaths && ProcessorHas(VectorPath(widest + 1))) ++widest;
    int exitCode = RunOnPath(input, VectorPath(widest), replaces, leftover);

    Model->Clear();
    ConversionModel model = ModelConversion(input.Pcx, input.Keys, input.Protect, *Model);
    CheckOutcome(model, input.Protect, exitCode, replaces ? &OldOutput : nullptr, leftover);

    Bytes output;
    const bool hasOutput = FuzzReadFile(VorkName, output);
    for (uint8_t path = 0; path < widest; ++path) {
        const int pathExit = RunOnPath(input, VectorPath(path), replaces, leftover);
        Bytes pathOutput;
        const bool pathHasOutput = FuzzReadFile(VorkName, pathOutput);
        if (pathExit != exitCode || pathHasOutput != hasOutput || pathOutput != output) {
            FuzzFinding("vector path %u ends with %d and its own output, path %u with %d", path,
                        pathExit, widest, exitCode);
        }
        // A create refused by a user's file under the pending name shows nothing on any path.
        if (leftover == Leftover::UsersFile && model.Result != Outcome::EndsBeforeOutput) {
            CheckCard(ConversionModel{Outcome::EndsBeforeOutput, {}, 0, 0, 0, false, {}, 0});
        } else {
            CheckCard(model);
        }
    }
    return 0;
}
