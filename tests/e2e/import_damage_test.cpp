// vork import never guesses: a picture whose decoder did not deliver all of it is refused with
// the damaged-picture sentence, the same on every run and on one worker or many; a header is
// refused by its claim before its pixels are decoded; a stream far longer than its picture, a
// GIF frame outside its screen, and sizes at each limit and one past it; and the pictures over
// the limit that are shrunk as they are decoded (JPEG, PNG, interlaced too, PNM, TIFF, WebP,
// BMP, GIF), refused with the way round it, --fit, which then converts them and still refuses
// them cut short; run-length coded BMP and PCX, which are decoded whole, and a GIF without a
// frame are refused by their claim even with it. The
// files are made by damaged_pictures.py beside this test (Python's zlib and Debian's python3-pil).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_munk.h"
#include "tests/support/run_vork.h"

namespace {

constexpr const char* Damaged = "the picture is damaged or cut short";
constexpr const char* Claims4097 =
    "the picture claims 4097x4096 pixels; vork takes at most 65535 a side and 16777216 in all";
constexpr const char* Claims4097Fit =
    "the picture claims 4097x4096 pixels; vork takes at most 65535 a side and 16777216 in all; "
    "use --fit, for example --fit 1280x1024";

struct DamageCase {
    const char* Kind;       // of damaged_pictures.py
    const char* Extension;  // vork finds the format from the bytes; the name only reads well
    const char* Fit;        // nullptr: no --fit
    const char* Outcome;    // the sentence after "vork: NAME: ", or the size converted
    bool Converted;
};

const DamageCase DamageCases[] = {
    {"png-short-rows", "png", nullptr, Damaged, false},
    {"png-cut", "png", nullptr, Damaged, false},
    {"png-zeros-bomb", "png", nullptr, Damaged, false},
    {"png-at-pixel-limit", "png", nullptr, Damaged, false},
    {"png-past-pixel-limit", "png", nullptr, Claims4097Fit, false},
    {"png-past-side-limit", "png", nullptr,
     "the picture claims 65536x1 pixels; vork takes at most 65535 a side and 16777216 in all",
     false},
    {"jpeg-cut-10", "jpg", nullptr, Damaged, false},
    {"jpeg-cut-50", "jpg", nullptr, Damaged, false},
    {"jpeg-cut-90", "jpg", nullptr, Damaged, false},
    {"jpeg-progressive-cut-50", "jpg", nullptr, Damaged, false},
    {"jpeg-missing-scan", "jpg", nullptr, Damaged, false},
    {"jpeg-without-end", "jpg", nullptr, Damaged, false},
    {"jpeg-8192x4096", "jpg", nullptr,
     "the picture claims 8192x4096 pixels; vork takes at most 65535 a side and 16777216 in all; "
     "use --fit, for example --fit 1280x1024",
     false},
    {"jpeg-8192x4096", "jpg", "1280x1024", "1280x640", true},
    {"png-8192x4096", "png", nullptr,
     "the picture claims 8192x4096 pixels; vork takes at most 65535 a side and 16777216 in all; "
     "use --fit, for example --fit 1280x1024",
     false},
    {"png-8192x4096", "png", "1280x1024", "1280x640", true},
    {"png-interlaced-8192x4096", "png", nullptr,
     "the picture claims 8192x4096 pixels; vork takes at most 65535 a side and 16777216 in all; "
     "use --fit, for example --fit 1280x1024",
     false},
    {"png-interlaced-8192x4096", "png", "1280x1024", "1280x640", true},
    {"png-interlaced-short-passes", "png", "100x100", Damaged, false},
    {"png-interlaced-cut", "png", "100x100", Damaged, false},
    {"pbm-plain-no-pixels", "pbm", nullptr, Damaged, false},
    {"ppm-plain-short", "ppm", nullptr, Damaged, false},
    {"ppm-raw-short", "ppm", nullptr, Damaged, false},
    {"pgm-past-pixel-limit", "pgm", nullptr, Claims4097Fit, false},
    {"pgm-past-pixel-limit", "pgm", "1280x1024", Damaged, false},
    {"pgm-4097x4096", "pgm", "1280x1024", "1024x1024", true},
    {"tiff-4097x4096", "tif", nullptr, Claims4097Fit, false},
    {"tiff-4097x4096", "tif", "1280x1024", "1024x1024", true},
    {"tiff-4097x4096-cut", "tif", "1280x1024", Damaged, false},
    {"webp-4097x4096", "webp", nullptr, Claims4097Fit, false},
    {"webp-4097x4096", "webp", "1280x1024", "1024x1024", true},
    {"webp-4097x4096-cut", "webp", "1280x1024", Damaged, false},
    {"bmp-past-pixel-limit", "bmp", nullptr, Claims4097Fit, false},
    {"bmp-past-pixel-limit", "bmp", "1280x1024", Damaged, false},
    {"bmp-4097x4096", "bmp", "1280x1024", "1024x1024", true},
    {"bmp-4097x4096-cut", "bmp", "1280x1024", Damaged, false},
    {"bmp-rle-past-pixel-limit", "bmp", "1280x1024", Claims4097, false},
    {"pcx-past-pixel-limit", "pcx", "1280x1024", Claims4097, false},
    {"gif-past-pixel-limit", "gif", "1280x1024", Claims4097, false},
    {"gif-4097x4096", "gif", nullptr, Claims4097Fit, false},
    {"gif-4097x4096", "gif", "1280x1024", "1024x1024", true},
    {"gif-4097x4096-cut", "gif", "1280x1024", Damaged, false},
    {"gif-frame-outside", "gif", "10x10", Damaged, false},
    {"gif-frame-outside", "gif", nullptr, Damaged, false},
    {"tiff-cut", "tif", nullptr, Damaged, false},
    {"webp-cut", "webp", nullptr, Damaged, false},
    {"webp-640x480-cut", "webp", nullptr, Damaged, false},
    {"webp-chunk-too-long", "webp", nullptr, Damaged, false},
    {"webp-riff-too-long", "webp", nullptr, Damaged, false},
};

std::string TestName(const DamageCase& row) {
    std::string name = std::string(row.Kind) + (row.Fit != nullptr ? "-fitted" : "");
    for (char& c : name) c = c == '-' ? '_' : c;
    return name;
}

void PrintTo(const DamageCase& row, std::ostream* out) { *out << TestName(row); }

// The picture of kind in dir, as picture.EXTENSION; its name.
std::string MakePicture(const std::string& dir, const DamageCase& row) {
    const std::string name = std::string("picture.") + row.Extension;
    ProgramArguments line = {
        {"/usr/bin/python3", MUNK_SOURCE_DIR "/tests/e2e/damaged_pictures.py", row.Kind, name}, {}};
    EXPECT_EQ(RunWithFiles(line, dir, "/dev/null", dir + "/make.log", dir + "/make.log"), 0);
    return name;
}

class ImportDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(ImportDamage, IsRefusedOrConvertedWhole) {
    const DamageCase& row = GetParam();
    const std::string dir = TempDir();
    const std::string name = MakePicture(dir, row);
    std::vector<std::string> arguments = {"import", "-o", "out.vrk", name};
    if (row.Fit != nullptr) arguments.insert(arguments.end(), {"--fit", row.Fit});
    const VorkRun run = RunVork(arguments, "", dir);
    if (row.Converted) {
        EXPECT_EQ(run.ExitCode, 0) << run.Error;
        EXPECT_NE(run.Output.find(std::string(": ") + row.Outcome + ", "), std::string::npos)
            << run.Output;
        return;
    }
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Error, "vork: " + name + ": " + row.Outcome + "\n");
    EXPECT_TRUE(ReadFileBytes(dir + "/out.vrk").empty());
}

INSTANTIATE_TEST_SUITE_P(Pictures, ImportDamage, testing::ValuesIn(DamageCases),
                         [](const auto& info) { return TestName(info.param); });

// The same answer on every run, on one worker and on one per core, with a box and without: a
// short PNG and an interlaced one, decoded by vork itself, and a cut TIFF, decoded by libvips,
// eight of each in one batch.
TEST(ImportDamageEveryRun, GivesTheSameAnswerOnAnyNumberOfWorkers) {
    const std::string dir = TempDir();
    std::vector<std::string> names;
    for (const char* kind : {"png-short-rows", "tiff-cut", "png-interlaced-short-passes"}) {
        const DamageCase row = {kind, kind[0] == 'p' ? "png" : "tif", nullptr, Damaged, false};
        const std::string made = MakePicture(dir, row);
        for (int copy = 0; copy < 8; ++copy) {
            const std::string name = std::to_string(names.size()) + made;
            ASSERT_EQ(std::rename((dir + "/" + made).c_str(), (dir + "/" + name).c_str()), 0);
            names.push_back(name);
            WriteFileBytes(dir + "/" + made, ReadFileBytes(dir + "/" + name));
        }
    }
    // Without a box, and with one that has them shrunk as they are decoded.
    for (const char* fit : {"", "--fit=100x100"}) {
        for (const char* jobs : {"1", "16"}) {
            for (int run = 0; run < 3; ++run) {
                std::vector<std::string> arguments = {"import", "-j", jobs, "-d", "."};
                if (*fit != '\0') arguments.push_back(fit);
                arguments.insert(arguments.end(), names.begin(), names.end());
                const VorkRun batch = RunVork(arguments, "", dir);
                EXPECT_EQ(batch.ExitCode, 1);
                for (const std::string& name : names) {
                    EXPECT_NE(batch.Error.find("vork: " + name + ": " + Damaged + "\n"),
                              std::string::npos)
                        << fit << " -j " << jobs << ": " << batch.Error;
                }
            }
        }
    }
}

}  // namespace
