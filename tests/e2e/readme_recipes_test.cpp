// The README's recipes, taken from the README itself and run as a user runs them: the ways
// to an 8-bit PCX from a photo of 300 dpi keep the canvas at the picture's size, and the
// batch recipe leaves each picture's whole report beside its VORK file.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/independent_reader.h"
#include "tests/support/pcx_builder.h"
#include "tests/support/real_writers.h"
#include "tests/support/run_munk.h"
#include "tests/support/transcripts.h"

namespace {

std::vector<std::string> ReadmeLines() {
    std::ifstream readme(std::string(MUNK_SOURCE_DIR) + "/README.md");
    std::vector<std::string> lines;
    for (std::string line; std::getline(readme, line);) lines.push_back(line);
    return lines;
}

// The indented command lines that start with prefix, without a comment at their end.
std::vector<std::string> RecipesStartingWith(const std::string& prefix) {
    std::vector<std::string> recipes;
    for (const std::string& line : ReadmeLines()) {
        if (line.rfind("    " + prefix, 0) != 0) continue;
        std::string command = line.substr(4);
        size_t comment = command.find("  #");
        if (comment != std::string::npos) command.resize(comment);
        while (!command.empty() && command.back() == ' ') command.pop_back();
        recipes.push_back(command);
    }
    return recipes;
}

// A shell command in dir, with munk's build directory first on the PATH; its exit code.
int RunShell(const std::string& dir, const std::string& command) {
    std::string munkDir = std::string(MUNK_BINARY).substr(0, std::string(MUNK_BINARY).rfind('/'));
    std::string line = "cd '" + dir + "' && PATH='" + munkDir + "':\"$PATH\" sh -c '" + command +
                       "' >/dev/null 2>&1";
    int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uint16_t WordAt(const Bytes& bytes, size_t offset) {
    return uint16_t(bytes[offset] | bytes[offset + 1] << 8);
}

// Cameras and scanners write 300 dpi into their JPEG files; the recipes keep it out of the
// PCX's resolution fields, which would widen munk's canvas to 300 x 300.
TEST(ReadmeRecipes, PhotoOf300DpiKeepsItsSize) {
    if (!RealWritersPresent()) GTEST_SKIP() << "netpbm or imagemagick is not installed";
    std::vector<std::string> recipes = RecipesStartingWith("convert photo.jpg");
    for (const std::string& recipe : RecipesStartingWith("jpegtopnm photo.jpg")) {
        recipes.push_back(recipe);
    }
    ASSERT_GE(recipes.size(), 3u) << "the README's recipes are not found";
    std::string dir = TempDir();
    ASSERT_EQ(RunShell(dir,
                       "convert -size 120x90 plasma:fractal -density 300 -units "
                       "PixelsPerInch photo.jpg"),
              0);
    for (const std::string& recipe : recipes) {
        SCOPED_TRACE(recipe);
        ASSERT_EQ(RunShell(dir, recipe), 0);
        std::string pcx = recipe.substr(recipe.rfind(' ') + 1);
        Bytes file = ReadFileBytes(dir + "/" + pcx);
        ASSERT_GT(file.size(), 16u);
        EXPECT_LE(WordAt(file, 12), 120) << "HDpi";
        EXPECT_LE(WordAt(file, 14), 90) << "VDpi";
        RunResult run = RunMunkProgram({"c", pcx, "photo.vrk"}, "", dir);
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        EXPECT_NE(run.Output.find("Picture width: 120   Picture height: 90\n"), std::string::npos)
            << run.Output;
    }
}

// The batch recipe over 50 pictures, 8 at a time: every picture's report, or its refusal, is
// whole in NAME.log beside NAME.vrk.
TEST(ReadmeRecipes, BatchLeavesEachReportInItsLog) {
    std::vector<std::string> lines = ReadmeLines();
    std::string recipe;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind("    find pictures", 0) == 0) {
            recipe = lines[i].substr(4) + " " + lines[i + 1].substr(lines[i + 1].find("xargs"));
        }
    }
    ASSERT_NE(recipe.find("xargs"), std::string::npos) << "the README's batch recipe is not found";
    std::string quoted;  // for the shell's single quotes around it
    for (char c : recipe) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    recipe = quoted;
    size_t parallel = recipe.find("-P 4");
    ASSERT_NE(parallel, std::string::npos);
    recipe.replace(parallel, 4, "-P 8");

    std::string dir = TempDir();
    ASSERT_EQ(mkdir((dir + "/pictures").c_str(), 0777), 0);
    std::vector<std::string> expected;
    for (int i = 0; i < 50; ++i) {
        uint16_t width = uint16_t(40 + i * 7);
        uint16_t height = uint16_t(30 + i * 5);
        Bytes pixels(size_t(width) * height);
        for (size_t p = 0; p < pixels.size(); ++p) pixels[p] = uint8_t(1 + (p / 3 + i) % 150);
        Bytes pcx = MakePicturePcx(pixels, width, height, Bytes(768, 0x40));
        std::string name = "pictures/p" + std::to_string(i);
        // Every tenth picture has lost its palette.
        if (i % 10 == 9) pcx.resize(pcx.size() - 769);
        WriteFileBytes(dir + "/" + name + ".pcx", pcx);
        expected.push_back(name);
    }
    // xargs ends with 123 when a run ended with another code than 0: the pictures refused.
    ASSERT_EQ(RunShell(dir, recipe), 123);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        Bytes log = ReadFileBytes(dir + "/" + expected[i] + ".log");
        std::string text(log.begin(), log.end());
        if (i % 10 == 9) {
            EXPECT_EQ(text, Banner + "\nThe PCX file has no 256 colour palette!\n");
            EXPECT_FALSE(FileIsThere(dir + "/" + expected[i] + ".vrk"));
            continue;
        }
        Bytes vork = ReadFileBytes(dir + "/" + expected[i] + ".vrk");
        VorkImage image = ReadVork(vork);
        EXPECT_EQ(image.Error, "");
        Bytes pcx = ReadFileBytes(dir + "/" + expected[i] + ".pcx");
        EXPECT_EQ(text,
                  Banner +
                      ReportText(image.Width, image.Height, image.Escape, pcx.size(), vork.size()) +
                      (image.Height <= 200 ? Attention : "") + Closing);
    }
}

}  // namespace
