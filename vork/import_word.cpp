// Where the command line names the import command: its first word that is no option.
#include <cstring>

#include "vork/vork.h"

int ImportWordOf(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') continue;
        return std::strcmp(argv[i], "import") == 0 ? i : 0;
    }
    return 0;
}
