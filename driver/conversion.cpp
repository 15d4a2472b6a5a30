// The conversion sequence: show the picture, write the VORK file, report what was done.
#include "common/console.h"
#include "common/files.h"
#include "driver/munk.h"
#include "encoding/conversion_state.h"
#include "encoding/protection.h"
#include "encoding/vork_file.h"
#include "pcx/pcx.h"
#include "platform/platform.h"
#include "video/frame_buffer.h"

namespace {

constexpr uint8_t LoadIntoCard = 1;
// No escape colour is left: nothing was converted, and the output is gone.
constexpr uint8_t AllColoursExitCode = 6;

constexpr const char* AllColoursLines[] = {
    "",
    "Your Picture named uses all 256 Colors!",
    "Please restart the Converter with the other or no compression",
    "or use a program like Paint Shop Pro or Photoshop to decrease",
    "the used colors to 255.",
    "",
};

// Class 0 pictures are meant for 320x200, which no mode of the converter offers.
constexpr const char* LowResolutionLines[] = {
    "ATTENTION:",
    "Your picture is 320x200 - but this is a SVGA-Unit",
    "Though i converted the picture to 320x200 you",
    "can only display the picture at a resulotion of at least 640x400!",
    "I think VGA-Support is not needed, but if you think yes,",
    "I will implement VGA-Routines too!",
    "Just send me your comment!",
    "",
};

constexpr const char* ClosingLines[] = {
    "The VORK picture format belongs to the makers of the VORK viewer;",
    "all rights in the format and its viewer remain with them.",
    "",
    "This converter was written by the munk developers.",
    "",
};

template <unsigned Count>
void WriteLines(const char* const (&lines)[Count]) {
    for (const char* line : lines) WriteLine(line);
}

// The picture stays on the screen until Enter; an end of the redirected input counts as
// Enter, so a conversion from a script never stops here.
void WaitForEnter() {
    Line line;
    ReadLine(line, Echo::Shown);
}

[[noreturn]] void GiveUpOnAllColours(const char* vorkName) {
    TextMode();
    CloseFile(State.Output, SiteOutputClose);
    DeleteFile(vorkName, SiteOutputDelete);
    WriteLines(AllColoursLines);
    SysExit(AllColoursExitCode);
}

// The length of an open file, which it then closes.
int32_t LengthOf(FileHandle file, IoSite site) {
    uint32_t length = MeasureFile(file, site);
    CloseFile(file, site);
    return int32_t(length);
}

void WriteReport() {
    WriteBlankLine();
    WriteText("Picture width: ");
    WriteDecimal(State.PictureWidth);
    WriteText("   Picture height: ");
    WriteDecimal(State.PictureHeight);
    WriteBlankLine();
    WriteText("Color ");
    WriteDecimal(State.UnusedColour);
    WriteLine(" is unused");
    WriteBlankLine();
    WriteText("Length of PCX-File: ");
    WriteDecimal(uint32_t(State.PcxLength));
    WriteText(" Length of VORK-File ");
    WriteDecimal(uint32_t(State.VorkLength));
    WriteBlankLine();
    WriteBlankLine();
    WriteBlankLine();
    if (State.SizeClass == 0) WriteLines(LowResolutionLines);
    WriteLines(ClosingLines);
}

}  // namespace

void RunConversion(const char* pcxName, const char* vorkName) {
    WriteMagic();
    SysNameCanvas(pcxName);
    SetVesaMode(State.VesaMode);
    FitCanvas(State.PictureWidth, State.PictureHeight);
    ClearScreen(0);
    WriteSize();
    LoadPcx(pcxName, LoadIntoCard);
    WaitForEnter();

    if (State.ProtectMode) ScramblePalette();
    WritePalette();
    FindUnusedColour();
    if (State.UnusedColour == NoUnusedColour) GiveUpOnAllColours(vorkName);
    WriteEscape();
    if (State.ProtectMode) {
        EncodeProtected();
    } else {
        EncodePlain();
    }
    ForgetPassword();
    CloseFile(State.Output, SiteOutputClose);
    TextMode();

    // The picture is opened for reading only, as everywhere it is opened.
    State.PcxLength = LengthOf(OpenForReading(pcxName, SiteMeasurePcx), SiteMeasurePcx);
    State.VorkLength = LengthOf(OpenFile(vorkName, SiteMeasureOutput), SiteMeasureOutput);
    WriteReport();
    SysExit(0);
}
