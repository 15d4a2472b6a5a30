// A fuzz target's seeds and past findings, replayed as tests: one test per file of
// fuzz/corpus/<target>/ and fuzz/regressions/<target>/, each run in a process of its own, as
// the fuzzer runs it. The target ends that process on a finding, with its message, and the
// test fails with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// A target may define it, as libFuzzer allows; it runs once, before the first input.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

struct ReplayInput {
    std::string Name;  // letters, digits and underscores, as test names must be
    std::string Path;
};

// A failure names the input by its test name; the path follows in the failure's message.
void PrintTo(const ReplayInput& input, std::ostream* out) { *out << input.Name; }

std::string TestName(const std::string& kind, const std::string& file) {
    std::string name = kind + "_" + file;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

std::vector<ReplayInput> ListInputs() {
    std::vector<ReplayInput> inputs;
    for (const char* kind : {"corpus", "regressions"}) {
        std::filesystem::path dir = std::filesystem::path(MUNK_FUZZ_DIR) / kind / MUNK_FUZZ_TARGET;
        std::error_code missing;
        for (const auto& entry : std::filesystem::directory_iterator(dir, missing)) {
            if (!entry.is_regular_file()) continue;
            inputs.push_back({TestName(kind, entry.path().filename()), entry.path()});
        }
    }
    std::sort(inputs.begin(), inputs.end(),
              [](const ReplayInput& a, const ReplayInput& b) { return a.Name < b.Name; });
    return inputs;
}

class Replay : public testing::TestWithParam<ReplayInput> {};

TEST_P(Replay, RunsWithoutFinding) {
    std::ifstream file(GetParam().Path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
    ASSERT_FALSE(file.bad()) << GetParam().Path;
    EXPECT_EXIT(
        {
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            std::exit(0);
        },
        testing::ExitedWithCode(0), "")
        << GetParam().Path;
}

INSTANTIATE_TEST_SUITE_P(Inputs, Replay, testing::ValuesIn(ListInputs()),
                         [](const testing::TestParamInfo<ReplayInput>& info) {
                             return info.param.Name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Replay);

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::GTEST_FLAG(death_test_style) = "threadsafe";
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    return RUN_ALL_TESTS();
}
