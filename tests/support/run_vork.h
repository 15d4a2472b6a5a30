// Runs the built vork as a separate process, as a user or a script does.
//   RunVork          run with arguments and standard input bytes; collect both outputs
//   VorkRun          what a run gave: standard output, standard error, exit code
//   FilesIn          the names in a directory, sorted, to see what a run left behind
#pragma once

#include <string>
#include <vector>

struct VorkRun {
    std::string Output;  // standard output, exactly
    std::string Error;   // standard error, exactly
    int ExitCode;        // -1 when the process did not end with an exit code
};

// Standard input is a file holding input; the working directory is dir when given; standard
// output goes to outputPath when given (a device such as /dev/full), else it is collected.
VorkRun RunVork(const std::vector<std::string>& arguments, const std::string& input = "",
                const std::string& dir = "", const std::string& outputPath = "");

std::vector<std::string> FilesIn(const std::string& dir);
