// Choosing the mode for a canvas, checking the card for VBE and the mode, setting the mode,
// and fitting the canvas to it.
#include "common/conversion_state.h"
#include "common/refusal.h"
#include "video/frame_buffer.h"
#include "video/inspection.h"
#include "video/vbe.h"

namespace {

// A canvas of at most this many rows is a picture meant for 320x200: size class 0.
constexpr uint16_t LowResolutionRows = 200;
// The mode a height is shown in is the lowest that holds its rows: 640x400 up to 400 rows,
// then 640x480, 800x600, 1024x768 and 1280x1024.
static_assert(VesaModes[ModePlaceForHeight(400)].Height == 400 &&
              VesaModes[ModePlaceForHeight(401)].Height == 480 &&
              ModePlaceForHeight(UINT16_MAX) == VesaModeCount - 1);

constexpr uint16_t KilobytesPerBlock = WindowBytes / 1024;
constexpr uint32_t BytesPerThousand = 1000;
static_assert(sizeof Video.ControllerInfo == ControllerInfoBytes &&
              sizeof Video.ModeInfo == ModeInfoBytes);

bool HasVbeSignature() {
    for (uint8_t i = 0; i < sizeof VbeSignature; ++i) {
        if (Video.ControllerInfo[ControllerSignature + i] != uint8_t(VbeSignature[i])) return false;
    }
    return true;
}

uint16_t TotalMemoryBlocks() { return ReadVbeWord(Video.ControllerInfo, ControllerTotalMemory); }

uint16_t CallVbe(uint16_t function, uint16_t bx, uint16_t cx, void* buffer) {
    VideoRegisters registers = {function, bx, cx, 0};
    SysVideoBios(registers, buffer);
    return registers.AX;
}

HeldRefusal Held(Refusal reason) { return {reason, false, 0}; }
HeldRefusal Held(Refusal reason, uint32_t number) { return {reason, true, number}; }

// The canvas is refused with the card back in text mode.
HeldRefusal CanvasTooLarge() {
    TextMode();
    return Held(Refusal::TooLarge);
}

HeldRefusal SetModeOrHold(uint16_t mode) {
    uint16_t controllerStatus = CallVbe(VbeControllerInfo, 0, 0, Video.ControllerInfo);
    uint16_t modeStatus = CallVbe(VbeModeInfo, 0, mode, Video.ModeInfo);
    if (uint8_t(modeStatus) != VbeSupported || uint8_t(controllerStatus) != VbeSupported ||
        !HasVbeSignature())
        return Held(Refusal::NotVesa);
    if (modeStatus == VbeFailed) return Held(Refusal::ModeUnsupported, mode);
    if (modeStatus != VbeSuccess && modeStatus != VbeSuccessFF)
        return Held(Refusal::UnknownVesaResult, modeStatus);
    if (CallVbe(VbeSetMode, mode, 0, nullptr) != VbeSuccess)
        return Held(Refusal::ModeSetFailed, mode);

    // The mode set leaves the window at bank 0.
    Video.CurrentBank = 0;
    Video.WinFuncPtr = {ReadVbeWord(Video.ModeInfo, ModeWinFuncPtr),
                        ReadVbeWord(Video.ModeInfo, ModeWinFuncPtr + 2)};
    Video.XResolution = ReadVbeWord(Video.ModeInfo, ModeXResolution);
    Video.YResolution = ReadVbeWord(Video.ModeInfo, ModeYResolution);

    // Only BX of this call is used; its status, CX and DX are not examined.
    VideoRegisters registers = {VbeScanLine, ScanLineGet, 0, 0};
    SysVideoBios(registers, nullptr);
    Video.ScanLineBytes = registers.BX;
    Video.ScreenBytes = uint32_t(Video.ScanLineBytes) * Video.YResolution;
    return NoRefusal;
}

// A row wider than the scan line would spill onto the next one, and a canvas larger than
// the video memory would wrap round it; either would be encoded wrong without a word. So
// the scan line is widened to the picture, and what still does not fit is refused.
//
// A scan line the card cannot hold for all of the mode's rows is refused before the card is
// asked for it: some BIOSes round such a request up to 65536 bytes, keep 0 in 16 bits and
// divide by it. The rule is the card's own, so the emulated and the real card refuse alike.
// Every product is at most 65535 * 65536 and fits in 32 bits.
HeldRefusal FitCanvasOrHold(uint16_t width, uint16_t height) {
    uint32_t memoryBytes = uint32_t(TotalMemoryBlocks()) * WindowBytes;
    if (uint32_t(width) * Video.YResolution > memoryBytes) return CanvasTooLarge();
    if (width > Video.ScanLineBytes) {
        VideoRegisters registers = {VbeScanLine, ScanLineSetPixels, width, 0};
        SysVideoBios(registers, nullptr);
        if (registers.AX != VbeSuccess || registers.BX < width) return CanvasTooLarge();
        Video.ScanLineBytes = registers.BX;
        Video.ScreenBytes = uint32_t(Video.ScanLineBytes) * Video.YResolution;
    }
    if (uint32_t(Video.ScanLineBytes) * height > memoryBytes) return CanvasTooLarge();
    SysShowCanvas(width, height);
    return NoRefusal;
}

}  // namespace

uint16_t CountPages() {
    uint16_t kilobytes = uint16_t(TotalMemoryBlocks() * KilobytesPerBlock);
    uint32_t thousands = Video.ScreenBytes / BytesPerThousand;
    return thousands == 0 ? 0 : uint16_t(kilobytes / thousands);
}

// The size class is the mode's place in VesaModes from 1 on, or 0 for a low-resolution canvas.
void ChooseDisplayMode(uint16_t height) {
    if (height == 0) return;
    const uint8_t place = ModePlaceForHeight(height);
    State.VesaMode = VesaModes[place].Number;
    State.SizeClass = height <= LowResolutionRows ? 0 : uint32_t(place) + 1;
}

void SetVesaMode(uint16_t mode) { EndOnRefusal(SetModeOrHold(mode)); }

void FitCanvas(uint16_t width, uint16_t height) { EndOnRefusal(FitCanvasOrHold(width, height)); }

HeldRefusal OpenCanvas(uint16_t mode, uint16_t width, uint16_t height) {
    HeldRefusal held = SetModeOrHold(mode);
    if (held.Reason != Refusal::None) return held;
    return FitCanvasOrHold(width, height);
}
