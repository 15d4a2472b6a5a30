// vork import: pictures of the common formats into VORK files, in the at most 255 colours a
// VESA screen shows, written by munk's own encoder.
//   ImportOptions, ParseImportCommandLine, WriteImportHelp   the command line
//   RunImport                   the whole command: every picture, on several processes
//   DecodePicture               a picture file as 8-bit RGB, alpha laid over the background,
//                               scaled down to fit a box
//   ConvertPicture              one picture into one VORK file, in this process
//   OpenVorkCanvas              the display mode for a canvas, or the display's refusal
//   EncodeVork                  an indexed picture as a VORK stream, by the core's encoder
//
// One picture is converted at a time in a process: the core keeps its state in globals and
// ends the process on a refusal. RunImport therefore forks a worker per picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "colour/colour.h"

// A header may claim no more than this before its pixels are decoded: the emulated card's
// 16 MiB hold no larger canvas, and a decompression bomb costs nothing but its header.
constexpr uint64_t MostPixels = uint64_t(1) << 24;
constexpr uint32_t MostSide = 65535;  // a VORK file's width and height are 16-bit words
constexpr uint16_t MostJobs = 64;

struct ImportOptions {
    bool Help = false;
    bool Version = false;
    bool Protected = false;
    std::string Out;        // -o: the one output
    std::string Directory;  // -d: NAME.vrk for each picture in it
    uint16_t Colours = 255;
    bool Dither = false;
    uint8_t Background[3] = {0, 0, 0};
    uint32_t FitWidth = 0;  // 0: the picture keeps its size
    uint32_t FitHeight = 0;
    uint16_t Jobs = 0;  // 0: one per core
    std::vector<std::string> Pictures;
};

// argv[0] is "import". False after a bad command line, with the message and the usage out.
bool ParseImportCommandLine(int argc, char** argv, ImportOptions& options);
void WriteImportHelp();

int RunImport(const ImportOptions& options);

// What went wrong with one picture: a sentence for "vork: NAME: ...". Empty when nothing did.
using ImportFailure = std::string;

struct DecodeRequest {
    uint8_t Background[3] = {0, 0, 0};
    uint16_t Threads = 1;   // the number the decoding libraries may use
    uint32_t FitWidth = 0;  // 0: the picture keeps its size
    uint32_t FitHeight = 0;
    // The display's answer for a canvas of the size given; nullptr asks no display.
    ImportFailure (*CheckCanvas)(uint32_t width, uint32_t height) = nullptr;
};

// The picture open as descriptor: its format found from its first bytes, its header checked
// against MostPixels and MostSide and its fitted size against the display before any pixel
// is decoded, EXIF orientation applied, every depth and colour type brought to 8-bit
// straight-alpha RGBA and laid over the background, and scaled down to fit the box with
// area averaging and Lanczos, keeping the aspect ratio (a picture already within it stays as
// it is). A picture larger than the box (of every format but PCX and a few kinds of BMP) is
// shrunk while it is decoded, so that a picture of any size that the box brings within
// MostPixels is decoded in memory bounded by the box.
ImportFailure DecodePicture(int descriptor, const DecodeRequest& request, RgbPicture& picture);

struct ImportResult {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint16_t Colours = 0;
    double Psnr = 0;
    uint64_t Bytes = 0;
};

// From the picture open as input to the VORK stream on output. The password, when protected,
// is in State.Password already.
ImportFailure ConvertPicture(const ImportOptions& options, int input, int output, uint16_t threads,
                             ImportResult& result);

// The display mode munk would choose for a canvas of width x height, set on the emulated
// card; a canvas that the card cannot hold is refused with the display's own reason.
ImportFailure OpenVorkCanvas(uint32_t width, uint32_t height);
// The VORK file of picture, of the size OpenVorkCanvas opened, plain or protected, written
// to output by the core's own encoder. A failed write ends the process as in munk.
void EncodeVork(const IndexedPicture& picture, bool protect, int output);

// Once per process, before the first picture. libvips, with only the loaders that
// DecodePicture uses allowed to run, is started here when needsVips says that a picture will
// need it (a format other than PNG and JPEG, or a fit box), and otherwise only by the first
// picture that does.
bool StartDecoding(const char* programName, bool needsVips);
// Whether the picture named needs libvips: not a PNG or JPEG, by its first bytes.
bool NeedsVips(const std::string& picture);
