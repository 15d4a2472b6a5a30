// What munk prints, written out as the tests expect it, line end "\n".
//   Banner, Usage, Attention, Closing   fixed blocks
//   ReportText                          the report of a finished conversion
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The block opens with an empty line, which belongs to the expected bytes just as the words do.
inline const std::string Banner =
    "\n"
    "Single PCX To VORK Konverter by the munk developers\n"
    "Shows you the picture before converting...\n";

// The space after "compressed" in the [c] line is part of the text; trimming it changes what an
// exact comparison expects.
inline const std::string Usage =
    "\n"
    "use: MUNK c/p[mode] <PCXname>[.pcx] <VORKname>[.vrk] to run...\n"
    "\n"
    "where [c] means - compressed \n"
    "      [p] means - compressed and password-protected\n"
    "\n";

inline const std::string Attention =
    "ATTENTION:\n"
    "Your picture is 320x200 - but this is a SVGA-Unit\n"
    "Though i converted the picture to 320x200 you\n"
    "can only display the picture at a resulotion of at least 640x400!\n"
    "I think VGA-Support is not needed, but if you think yes,\n"
    "I will implement VGA-Routines too!\n"
    "Just send me your comment!\n"
    "\n";

// Ends with one empty line, so text that follows starts after a gap.
inline const std::string Closing =
    "The VORK picture format belongs to the makers of the VORK viewer;\n"
    "all rights in the format and its viewer remain with them.\n"
    "\n"
    "This converter was written by the munk developers.\n"
    "\n";

// For 320, 200 and 10 the text starts with an empty line, then "Picture width: 320   Picture
// height: 200" and "Color 10 is unused". The three line ends at the close finish the length line
// and leave two empty ones.
inline std::string ReportText(uint32_t width, uint32_t height, uint32_t escape, size_t pcxLength,
                              size_t vorkLength) {
    return "\nPicture width: " + std::to_string(width) +
           "   Picture height: " + std::to_string(height) + "\nColor " + std::to_string(escape) +
           " is unused\n\nLength of PCX-File: " + std::to_string(pcxLength) +
           " Length of VORK-File " + std::to_string(vorkLength) + "\n\n\n";
}
