#include "tests/support/run_vork.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/run_munk.h"

extern char** environ;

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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<std::string> words = {VORK_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    VorkRun run{"", "", -1};
    pid_t child = 0;
    if (posix_spawn(&child, VORK_BINARY, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFEXITED(status)) run.ExitCode = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (outputPath.empty()) run.Output = TextOf(collected);
    run.Error = TextOf(errorPath);
    return run;
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
