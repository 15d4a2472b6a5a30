/*
 * Turns a canvas in memory into a file by painting it on the emulated screen and running the
 * encoder's steps on it. The steps share the global State, which EncodeCanvas resets and then
 * fills with size, palette and password before the first of them runs. The order matters: keys
 * come before scrambling, scrambling before the palette is written, and the unused colour before
 * the escape.
 */
#include "tests/support/encode_canvas.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>

#include "common/conversion_state.h"
#include "encoding/protection.h"
#include "encoding/vork_file.h"
#include "platform/platform.h"
#include "tests/support/run_munk.h"
#include "video/frame_buffer.h"

namespace {

constexpr uint16_t CanvasMode = 0x107;  // 1280 x 1024; wider canvases run on into later lines

}  // namespace

void PaintCanvas(const Canvas& canvas) {
    SetVesaMode(CanvasMode);
    uint32_t i = 0;
    for (uint16_t y = 0; y < canvas.Height; ++y) {
        for (uint16_t x = 0; x < canvas.Width; ++x) PutPixel(x, y, canvas.Pixels[i++]);
    }
}

Bytes EncodeCanvas(const Canvas& canvas, const Bytes& palette, const Bytes& password) {
    PaintCanvas(canvas);
    // Nothing of an earlier canvas, such as its password or unused colour, may carry over.
    State = ConversionState{};
    State.PictureWidth = canvas.Width;
    State.PictureHeight = canvas.Height;
    for (size_t i = 0; i < palette.size() && i < PaletteBytes; ++i) State.Palette[i] = palette[i];
    bool protect = !password.empty();
    if (protect) {
        State.Password.Length = uint8_t(password.size());
        // The characters start at index 1, so password[0] goes to Bytes[1].
        for (size_t i = 0; i < password.size(); ++i) State.Password.Bytes[i + 1] = password[i];
        DeriveKeys();
    }

    std::string dir = TempDir();
    std::string path = dir + "/canvas.vrk";
    EXPECT_EQ(SysCreatePending(path.c_str(), State.Output), 0);
    WriteMagic();
    WriteSize();
    if (protect) ScramblePalette();
    WritePalette();
    FindUnusedColour();
    EXPECT_NE(State.UnusedColour, NoUnusedColour) << "the canvas uses every colour";
    WriteEscape();
    if (protect) {
        EncodeProtected();
    } else {
        EncodePlain();
    }
    EXPECT_EQ(SysCloseFile(State.Output), 0);
    EXPECT_EQ(SysCommitPending(), 0);
    Bytes file = ReadFileBytes(path);
    unlink(path.c_str());
    rmdir(dir.c_str());
    return file;
}

Canvas FlatCanvas(uint16_t width, uint16_t height, uint8_t colour) {
    return {width, height, Bytes(size_t(width) * height, colour)};
}

Canvas RandomRunsCanvas(uint16_t width, uint16_t height, uint32_t seed, uint32_t longestRun,
                        uint16_t colours, bool avoidZero) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<uint32_t> runLength(1, longestRun);
    // With avoidZero, colours may be 255 at most: 256 would become 0 in the byte cast below.
    std::uniform_int_distribution<uint32_t> colour(avoidZero ? 1 : 0,
                                                   avoidZero ? colours : colours - 1u);
    Canvas canvas{width, height, {}};
    size_t total = size_t(width) * height;
    while (canvas.Pixels.size() < total) {
        // The last run is cut to fit the canvas. Neighbouring runs may draw the same colour and so
        // join into one longer than longestRun.
        size_t length = std::min<size_t>(runLength(random), total - canvas.Pixels.size());
        canvas.Pixels.insert(canvas.Pixels.end(), length, uint8_t(colour(random)));
    }
    return canvas;
}
