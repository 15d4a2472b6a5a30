/*
 * Runs the program on plain files in a directory from TempDir: the input bytes are written first,
 * RunWithFiles then runs it on them, and what it printed is read back only after that call has
 * given the exit code. FilesIn works apart from this, on whatever directory a test names.
 */
#include "tests/support/run_vork.h"

#include <algorithm>
#include <filesystem>

#include "tests/support/run_munk.h"

namespace {

std::string TextOf(const std::string& path) {
    Bytes bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

VorkRun RunVork(const std::vector<std::string>& arguments, const std::string& input,
                const std::string& dir, const std::string& outputPath) {
    const std::string own = TempDir();
    const std::string inputPath = own + "/stdin";
    const std::string collected = own + "/stdout";
    const std::string errorPath = own + "/stderr";
    WriteFileBytes(inputPath, Bytes(input.begin(), input.end()));
    const std::string& output = outputPath.empty() ? collected : outputPath;

    ProgramArguments line = {{VORK_BINARY}, {}};
    line.Words.insert(line.Words.end(), arguments.begin(), arguments.end());
    VorkRun run{"", "", RunWithFiles(line, dir, inputPath, output, errorPath)};
    // With an outputPath, Output stays empty: a device such as /dev/full is not read back.
    if (outputPath.empty()) run.Output = TextOf(collected);
    run.Error = TextOf(errorPath);
    return run;
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives names in no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}
