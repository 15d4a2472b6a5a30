// vork import runs as vork-import, so that only it loads the picture libraries and every
// other command starts without them. The program is looked for beside vork's own executable
// (the build tree), then in the libexec directory relative to it (an installed tree, in any
// prefix), then at the libexec path of the configured prefix; never through PATH or the
// environment.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "vork/vork.h"

namespace {

constexpr const char* ImportProgram = "vork-import";

std::vector<std::string> ImportProgramPlaces() {
    std::vector<std::string> places;
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        self[length] = '\0';
        std::string directory(self);
        directory.erase(directory.rfind('/') + 1);
        places.push_back(directory + ImportProgram);
        places.push_back(directory + VORK_LIBEXEC_FROM_BINDIR + "/" + ImportProgram);
    }
    places.push_back(std::string(VORK_LIBEXEC_DIR) + "/" + ImportProgram);
    return places;
}

}  // namespace

int ExecuteImport(char** argv) {
    // The first place that holds the program but cannot run it names the error; when no
    // place holds it, the installed one is named.
    const std::vector<std::string> places = ImportProgramPlaces();
    std::string failedPlace;
    int failure = 0;
    for (const std::string& place : places) {
        execv(place.c_str(), argv);
        if (failure == 0 && errno != ENOENT && errno != ENOTDIR) {
            failure = errno;
            failedPlace = place;
        }
    }
    if (failure == 0) {
        failure = ENOENT;
        failedPlace = places.back();
    }
    Complain("import", failedPlace + " cannot be run: " + std::strerror(failure));
    return ExitRefused;
}
