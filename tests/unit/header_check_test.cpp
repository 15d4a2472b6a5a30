// The canvas size, display mode and size class that the header check takes from a header.
#include <string>

#include "common/conversion_state.h"
#include "gtest/gtest.h"
#include "pcx/pcx.h"
#include "tests/support/pcx_builder.h"
#include "tests/support/run_munk.h"

namespace {

// Each row gives the corner and resolution words of a header and the canvas, mode and size class
// expected from them. The test writes a minimal file around those words, clears the shared State,
// runs the check and compares what it left in State. Rows sit on both sides of each height where
// the outcome changes.
struct CanvasCase {
    const char* Name;
    // Corners are inclusive and the sums wrap at 16 bits: 739 - 100 + 1 = 640, while 0xFFFF - 0 +
    // 1 = 0, which leaves the width to HDpi.
    uint16_t Xmin, Ymin, Xmax, Ymax, HDpi, VDpi;
    uint16_t Width, Height, Mode;
    uint32_t SizeClass;
};

const CanvasCase CanvasCases[] = {
    {"Vga320x200", 0, 0, 319, 199, 0, 0, 320, 200, 0x100, 0},
    {"Vga320x200SmallFields", 0, 0, 319, 199, 320, 200, 320, 200, 0x100, 0},
    {"Height201", 0, 0, 9, 200, 0, 0, 10, 201, 0x100, 1},
    {"Height400", 0, 0, 9, 399, 0, 0, 10, 400, 0x100, 1},
    {"Height401", 0, 0, 9, 400, 0, 0, 10, 401, 0x101, 2},
    {"Height480", 0, 0, 9, 479, 0, 0, 10, 480, 0x101, 2},
    {"Height481", 0, 0, 9, 480, 0, 0, 10, 481, 0x103, 3},
    {"Height600", 0, 0, 9, 599, 0, 0, 10, 600, 0x103, 3},
    {"Height601", 0, 0, 9, 600, 0, 0, 10, 601, 0x105, 4},
    {"Height768", 0, 0, 9, 767, 0, 0, 10, 768, 0x105, 4},
    {"Height769", 0, 0, 9, 768, 0, 0, 10, 769, 0x107, 5},
    {"Height1", 0, 0, 9, 0, 0, 0, 10, 1, 0x100, 0},
    {"HeightZeroKeepsModeZero", 0, 5, 9, 4, 0, 0, 10, 0, 0, 0},
    {"OriginSubtracted", 100, 50, 739, 529, 0, 0, 640, 480, 0x101, 2},
    // The resolution fields are lower bounds of the canvas.
    {"VerticalFieldRaisesHeight", 0, 0, 319, 199, 0, 300, 320, 300, 0x100, 1},
    {"BothFieldsRaiseCanvas", 0, 0, 99, 99, 300, 300, 300, 300, 0x100, 1},
    {"FieldsBelowPictureIgnored", 0, 0, 1023, 767, 640, 480, 1024, 768, 0x105, 4},
    {"WidthWrapsFromField", 0, 0, 0xFFFF, 9, 200, 0, 200, 10, 0x100, 0},
    {"WidthFromFieldAlone", 1, 0, 0, 9, 64, 0, 64, 10, 0x100, 0},
};

class CanvasChoice : public testing::TestWithParam<CanvasCase> {};

TEST_P(CanvasChoice, FollowsHeightTable) {
    const CanvasCase& test = GetParam();
    Bytes header =
        MakePcxFields(10, 1, 8, test.Xmin, test.Ymin, test.Xmax, test.Ymax, test.HDpi, test.VDpi);
    header.resize(128, 0);
    // The check refuses a file without a palette trailer; 128 + 769 = 897 bytes is the smallest it
    // accepts.
    Bytes palette = PaletteTrailer(Bytes(768, 0));
    header.insert(header.end(), palette.begin(), palette.end());
    std::string path = TempDir() + "/header.pcx";
    WriteFileBytes(path, header);

    // Height 0 expects mode 0 and class 0, so values left by an earlier case must not remain.
    State = ConversionState{};
    CheckPcxHeader(path.c_str());
    EXPECT_EQ(State.PictureWidth, test.Width);
    EXPECT_EQ(State.PictureHeight, test.Height);
    EXPECT_EQ(State.VesaMode, test.Mode);
    EXPECT_EQ(State.SizeClass, test.SizeClass);
}

// Names become part of the test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Heights, CanvasChoice, testing::ValuesIn(CanvasCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
