/*
 * Makes and reads PCX files by running command-line tools and passing pictures through files. The
 * wrappers build an argument list for RunTool, which captures standard output as bytes and reports
 * a failing command as a test failure. PCX data that a netpbm tool prints is saved by WriteOutput,
 * while convert is given the output path itself. Intermediate files lie beside the PCX under names
 * derived from its path and are removed afterwards. The readers check the size of what a tool
 * returned before they cut it up.
 */
#include "tests/support/real_writers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/run_munk.h"

// POSIX leaves this declaration to the program. RunTool passes it on, so the tools inherit the
// test's environment.
extern char** environ;

namespace {

// The tools themselves, never a wrapper that may stand in front of them on the PATH.
constexpr const char* PpmToPcx = "/usr/bin/ppmtopcx";
constexpr const char* PcxToPpm = "/usr/bin/pcxtoppm";
constexpr const char* Convert = "/usr/bin/convert";
constexpr const char* PnmQuant = "/usr/bin/pnmquant";

constexpr size_t PaletteEntries = 256;
constexpr size_t LevelsPerEntry = 3;
// 256 x 3 = 768 bytes, which is also where the indices begin in a MAP file.
constexpr size_t PaletteLevels = PaletteEntries * LevelsPerEntry;
constexpr int LargestLevel = 255;

// Output holds whatever reached standard output even when the tool failed, so it counts only when
// Succeeded is true.
struct ToolRun {
    bool Succeeded;
    Bytes Output;
};

// Runs the tool with standard output into a file and standard input from /dev/null.
ToolRun RunTool(std::vector<std::string> arguments) {
    std::string dir = TempDir();
    std::string outPath = dir + "/out";
    std::string errorPath = dir + "/error";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Standard error gets its own file, so that messages cannot mix with image bytes; the text is
    // quoted when the run fails.
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> argv;
    // The pointers lead into this function's own copy of the strings, which must not be resized or
    // changed until the tool has been spawned.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // Stays -1 when the spawn fails. WIFEXITED is false for that value, so a tool that never
    // started counts as failed.
    int status = -1;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        waitpid(child, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    ToolRun run = {WIFEXITED(status) && WEXITSTATUS(status) == 0, ReadFileBytes(outPath)};
    if (!run.Succeeded) {
        Bytes error = ReadFileBytes(errorPath);
        std::string command;
        for (const std::string& argument : arguments) command += argument + " ";
        ADD_FAILURE() << command << "failed: " << std::string(error.begin(), error.end());
    }
    // The files go first, because rmdir removes only an empty directory.
    for (const std::string& path : {outPath, errorPath}) std::remove(path.c_str());
    rmdir(dir.c_str());
    return run;
}

// After a failed run nothing is written, so whatever stood at path before is still there.
void WriteOutput(const ToolRun& run, const std::string& path) {
    if (run.Succeeded) WriteFileBytes(path, run.Output);
}

// A 2 x 1 picture gets the 11-byte header "P6", "2 1", "255", each with its line end, then 6
// colour bytes, 17 in all. The length of colours is not checked here; it must be width x height x
// 3.
Bytes PpmBytes(uint16_t width, uint16_t height, const Bytes& colours) {
    std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
                       std::to_string(LargestLevel) + "\n";
    Bytes ppm(head.begin(), head.end());
    ppm.insert(ppm.end(), colours.begin(), colours.end());
    return ppm;
}

// A binary PPM with maximum level 255: "P6", width, height, maximum, one white-space byte,
// then the samples.
Bytes ParsePpm(const Bytes& ppm) {
    std::string text(ppm.begin(), ppm.end());
    std::istringstream in(text);
    std::string magic;
    size_t width = 0, height = 0;
    int maximum = 0;
    in >> magic >> width >> height >> maximum;
    // Reading stops right after the maximum, and the 1 steps over the single white-space byte:
    // position 10 gives start 11 for a 2 x 1 picture. After a failed read tellg gives -1, so start
    // becomes 0 and the test of the stream below rejects the data.
    size_t start = size_t(in.tellg()) + 1;
    // The size must match exactly, so both cut-off samples and extra bytes after them are refused:
    // 11 + 2 x 1 x 3 must be 17.
    if (!in || magic != "P6" || maximum != LargestLevel ||
        start + width * height * LevelsPerEntry != ppm.size()) {
        ADD_FAILURE() << "unexpected PPM from the reader (" << magic << " " << width << "x"
                      << height << " max " << maximum << ", " << ppm.size() << " bytes)";
        return {};
    }
    return Bytes(ppm.begin() + long(start), ppm.end());
}

// Width and height as ImageMagick reads them.
bool SizeOf(const std::string& pcxPath, size_t& width, size_t& height) {
    // info:- prints the formatted text, such as "64 48", in place of an image.
    ToolRun run = RunTool({Convert, pcxPath, "-format", "%w %h", "info:-"});
    std::istringstream in(std::string(run.Output.begin(), run.Output.end()));
    return run.Succeeded && bool(in >> width >> height);
}

}  // namespace

const char* WriterName(PcxWriter writer) {
    return writer == PcxWriter::Netpbm ? "ppmtopcx" : "convert";
}

// Checks the same fixed paths that RunTool starts, so a tool installed only elsewhere on the PATH
// counts as absent.
bool RealWritersPresent() {
    for (const char* tool : {PpmToPcx, PcxToPpm, Convert, PnmQuant}) {
        if (access(tool, X_OK) != 0) return false;
    }
    return true;
}

Bytes ColoursOf(const IndexedPicture& picture) {
    Bytes colours;
    for (uint8_t index : picture.Pixels) {
        for (size_t level = 0; level < LevelsPerEntry; ++level) {
            // Index 2 takes levels 6, 7 and 8. at() throws when the palette is too short for an
            // index, rather than reading past its end.
            colours.push_back(picture.Palette.at(index * LevelsPerEntry + level));
        }
    }
    return colours;
}

void WritePpm(const IndexedPicture& picture, const std::string& path) {
    WriteFileBytes(path, PpmBytes(picture.Width, picture.Height, ColoursOf(picture)));
}

void WriteColoursPpm(uint16_t width, uint16_t height, const Bytes& colours,
                     const std::string& path) {
    WriteFileBytes(path, PpmBytes(width, height, colours));
}

void ConvertToPcx(const std::string& imagePath, const std::vector<std::string>& options,
                  const std::string& pcxPath) {
    std::vector<std::string> command = {Convert, imagePath};
    // The options follow the image because convert applies its operators to images it has already
    // read.
    command.insert(command.end(), options.begin(), options.end());
    // The pcx: prefix fixes the format whatever extension the path has.
    command.push_back("pcx:" + pcxPath);
    RunTool(command);
}

void NetpbmToPcx(const std::string& ppmPath, const std::vector<std::string>& options,
                 const std::string& pcxPath) {
    std::vector<std::string> command = {PpmToPcx};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(ppmPath);
    WriteOutput(RunTool(command), pcxPath);
}

void QuantizePpm(const std::string& ppmPath, unsigned colours, const std::string& outPath) {
    WriteOutput(RunTool({PnmQuant, std::to_string(colours), ppmPath}), outPath);
}

void WritePcxFromColours(PcxWriter writer, const IndexedPicture& picture,
                         const std::string& pcxPath) {
    std::string ppmPath = pcxPath + ".ppm";
    WritePpm(picture, ppmPath);
    if (writer == PcxWriter::Netpbm) {
        // -8bit asks for the 256-colour form even when the picture has few enough colours for a
        // smaller depth.
        WriteOutput(RunTool({PpmToPcx, "-8bit", ppmPath}), pcxPath);
    } else {
        RunTool({Convert, ppmPath, "-type", "palette", "pcx:" + pcxPath});
    }
    std::remove(ppmPath.c_str());
}

void WritePcxWithPalette(PcxWriter writer, const IndexedPicture& picture,
                         const std::string& pcxPath) {
    if (writer == PcxWriter::Netpbm) {
        // The palette as a PPM of one pixel per entry, in order.
        std::string ppmPath = pcxPath + ".ppm";
        std::string palettePath = pcxPath + ".palette.ppm";
        WritePpm(picture, ppmPath);
        // The header promises 256 x 1 pixels, so Palette must hold all 768 levels, unused entries
        // included.
        WriteFileBytes(palettePath, PpmBytes(PaletteEntries, 1, picture.Palette));
        WriteOutput(RunTool({PpmToPcx, "-8bit", "-palette=" + palettePath, ppmPath}), pcxPath);
        std::remove(ppmPath.c_str());
        std::remove(palettePath.c_str());
    } else {
        // MAP: the colormap, then an index per pixel.
        std::string mapPath = pcxPath + ".map";
        // MAP has no header: a 4 x 2 picture is 768 + 8 = 776 bytes and nothing more.
        Bytes map = picture.Palette;
        map.insert(map.end(), picture.Pixels.begin(), picture.Pixels.end());
        WriteFileBytes(mapPath, map);
        std::string size = std::to_string(picture.Width) + "x" + std::to_string(picture.Height);
        // Size and depth stand before the map: file because convert needs them when it reads it;
        // the data itself does not give them.
        RunTool({Convert, "-size", size, "-depth", "8", "map:" + mapPath, "pcx:" + pcxPath});
        std::remove(mapPath.c_str());
    }
}

void WriteTrueColourPcx(PcxWriter writer, const IndexedPicture& picture,
                        const std::string& pcxPath) {
    std::string ppmPath = pcxPath + ".ppm";
    WritePpm(picture, ppmPath);
    if (writer == PcxWriter::Netpbm) {
        WriteOutput(RunTool({PpmToPcx, "-24bit", ppmPath}), pcxPath);
    } else {
        RunTool({Convert, ppmPath, "-type", "truecolor", "pcx:" + pcxPath});
    }
    std::remove(ppmPath.c_str());
}

IndexedPicture ReadPcxIndexed(const std::string& pcxPath) {
    size_t width = 0, height = 0;
    // The size is asked for first, since the MAP output read next does not carry it.
    if (!SizeOf(pcxPath, width, height)) return {};
    ToolRun run = RunTool({Convert, pcxPath, "-depth", "8", "map:-"});
    if (!run.Succeeded) return {};
    // A colormap of fewer than 256 entries would move the start of the indices, so the total is
    // checked before the split at byte 768. A 4 x 2 picture must give 776 bytes.
    if (run.Output.size() != PaletteLevels + width * height) {
        ADD_FAILURE() << "MAP of " << width << "x" << height << " has " << run.Output.size()
                      << " bytes, not a 256-entry colormap and an index per pixel";
        return {};
    }
    IndexedPicture picture;
    picture.Width = uint16_t(width);
    picture.Height = uint16_t(height);
    picture.Palette.assign(run.Output.begin(), run.Output.begin() + PaletteLevels);
    picture.Pixels.assign(run.Output.begin() + PaletteLevels, run.Output.end());
    return picture;
}

Bytes ReadPcxColours(PcxWriter reader, const std::string& pcxPath) {
    // Both commands print a PPM on standard output. For convert, -depth 8 keeps the maximum at
    // 255, the only one ParsePpm accepts.
    ToolRun run = reader == PcxWriter::Netpbm ? RunTool({PcxToPpm, pcxPath})
                                              : RunTool({Convert, pcxPath, "-depth", "8", "ppm:-"});
    if (!run.Succeeded) return {};
    return ParsePpm(run.Output);
}
