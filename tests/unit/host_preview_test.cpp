// The names the preview puts on the terminal and in the window: a file name may hold any
// byte, and none of its control characters reaches the terminal as it is.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/preview.h"

namespace {

struct NameCase {
    const char* Name;
    std::string Given;
    std::string Shown;
};

void PrintTo(const NameCase& row, std::ostream* out) { *out << row.Name; }

const NameCase NameCases[] = {
    {"Plain", "photo.pcx", "photo.pcx"},
    {"EscapeSequence", "a\x1b[2Jb.pcx", "a?[2Jb.pcx"},
    {"LineBreaks", "one\ntwo\rthree.pcx", "one?two?three.pcx"},
    {"TabAndDelete", "a\tb\x7f.pcx", "a?b?.pcx"},
    {"Utf8Kept", "gr\xc3\xbc\xc3\x9f.pcx", "gr\xc3\xbc\xc3\x9f.pcx"},
};

class PreviewName : public testing::TestWithParam<NameCase> {};

TEST_P(PreviewName, HasNoControlCharacters) {
    EXPECT_EQ(PrintableName(GetParam().Given.c_str()), GetParam().Shown);
}

INSTANTIATE_TEST_SUITE_P(Names, PreviewName, testing::ValuesIn(NameCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
