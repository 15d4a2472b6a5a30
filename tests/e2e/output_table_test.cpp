// What is under an output's name, and under its pending name, when munk c, vork import -o and
// vork export write it: one table, run through all three programs, each row once without an
// output and once onto an older file of the output's name. A refused output leaves that file
// byte for byte, and no row leaves a pending file of the run's own. Devices are private nodes
// made with mknod in the row's folder; rows that give files to another user, or run as one,
// need root, and make up the other user's uid.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/pcx_builder.h"
#include "tests/support/run_munk.h"
#include "tests/support/run_vork.h"

namespace {

constexpr uid_t OtherUser = 4242;  // made up: no process of the machine runs as it
constexpr uid_t Nobody = 65534;

enum class Program : uint8_t { Munk, Import, Export };
constexpr Program Programs[] = {Program::Munk, Program::Import, Program::Export};

enum class Ends : uint8_t {
    Written,  // exit 0, the new file where the output's name leads
    Refused,  // "cannot create": the older file byte for byte, or none
    Device,   // exit 0, and the node is still the node it was
    NotHere,  // the row does not apply to the program
};

struct Row {
    const char* Name;
    std::string Out;                      // the output's name, in the row's folder
    void (*Arrange)(const std::string&);  // before the run, after the older file is written
    Ends Munk, Import, Export;
    bool Unprivileged = false;  // run as nobody (the arranging needs root)
    bool NeedsRoot = false;
    // The older file of the output's name, for the run onto an older file; empty: the row's
    // own Arrange makes what is there.
    std::string OldAt = "out";
    void (*Check)(const std::string&) = nullptr;  // what else must hold afterwards
};

const Bytes OldBytes = {'V', 'O', 'R', 'K', 'V', '3', 'o', 'l', 'd'};
const Bytes UsersBytes = {'m', 'y', ' ', 'n', 'o', 't', 'e', 's'};

mode_t ModeOf(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

struct stat StatusOf(const std::string& path) {
    struct stat status = {};
    stat(path.c_str(), &status);
    return status;
}

void GiveTo(const std::string& path, uid_t user) { ASSERT_EQ(lchown(path.c_str(), user, user), 0); }

void NoArrangement(const std::string&) {}

void DeviceNode(const std::string& dir) {
    ASSERT_EQ(mknod((dir + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
}

void CheckDeviceNode(const std::string& dir) {
    EXPECT_TRUE(S_ISCHR(ModeOf(dir + "/null")));
    EXPECT_EQ(StatusOf(dir + "/null").st_rdev, makedev(1, 3));
}

void Fifo(const std::string& dir) { ASSERT_EQ(mkfifo((dir + "/out").c_str(), 0666), 0); }

void CheckFifo(const std::string& dir) { EXPECT_TRUE(S_ISFIFO(ModeOf(dir + "/out"))); }

void LinkToStandardOutput(const std::string& dir) {
    ASSERT_EQ(symlink("/proc/self/fd/1", (dir + "/stdout").c_str()), 0);
}

void LinkIntoSubFolder(const std::string& dir) {
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0777), 0);
    if (FileIsThere(dir + "/out")) {
        ASSERT_EQ(rename((dir + "/out").c_str(), (dir + "/sub/t").c_str()), 0);
    }
    ASSERT_EQ(symlink("sub/t", (dir + "/out").c_str()), 0);
}

void CheckLink(const std::string& dir) {
    EXPECT_TRUE(S_ISLNK(ModeOf(dir + "/out")));
    EXPECT_EQ(FilesIn(dir + "/sub"), std::vector<std::string>{"t"});
}

void SecondName(const std::string& dir) {
    if (FileIsThere(dir + "/out")) {
        ASSERT_EQ(link((dir + "/out").c_str(), (dir + "/second").c_str()), 0);
    }
}

void CheckSecondName(const std::string& dir) {
    if (FileIsThere(dir + "/second")) {
        EXPECT_EQ(ReadFileBytes(dir + "/second"), OldBytes);
    }
}

// Another user's file, which root replaces by one with its mode and owner.
void OthersPrivateFile(const std::string& dir) {
    if (!FileIsThere(dir + "/out")) return;
    GiveTo(dir + "/out", OtherUser);
    ASSERT_EQ(chmod((dir + "/out").c_str(), 0600), 0);
}

bool RowExisting = false;  // the run is onto an older file

void CheckOwnerAndMode(const std::string& dir) {
    struct stat status = StatusOf(dir + "/out");
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(status.st_uid, RowExisting ? OtherUser : 0);
    EXPECT_EQ(status.st_mode & 07777, RowExisting ? 0600u : (0666 & ~mask));
}

// Another user's read-only file in a folder everyone may write: nobody may not replace it.
void OthersReadOnlyFile(const std::string& dir) {
    if (!FileIsThere(dir + "/out")) return;
    GiveTo(dir + "/out", OtherUser);
    ASSERT_EQ(chmod((dir + "/out").c_str(), 0444), 0);
}

void PendingIsUsersFile(const std::string& dir) {
    WriteFileBytes(dir + "/out.munk-new", UsersBytes);
}

void CheckUsersFile(const std::string& dir) {
    EXPECT_EQ(ReadFileBytes(dir + "/out.munk-new"), UsersBytes);
}

// The pending name is a second name of a file of the user's that even begins as a VORK file
// does.
void PendingIsHardLink(const std::string& dir) {
    WriteFileBytes(dir + "/keep", OldBytes);
    ASSERT_EQ(link((dir + "/keep").c_str(), (dir + "/out.munk-new").c_str()), 0);
}

void CheckHardLink(const std::string& dir) { EXPECT_EQ(ReadFileBytes(dir + "/keep"), OldBytes); }

void PendingIsLink(const std::string& dir) {
    WriteFileBytes(dir + "/keep", OldBytes);
    ASSERT_EQ(symlink("keep", (dir + "/out.munk-new").c_str()), 0);
}

void CheckLinkTarget(const std::string& dir) {
    EXPECT_EQ(ReadFileBytes(dir + "/keep"), OldBytes);
    EXPECT_TRUE(S_ISLNK(ModeOf(dir + "/out.munk-new")));
}

void PendingIsFolder(const std::string& dir) {
    ASSERT_EQ(mkdir((dir + "/out.munk-new").c_str(), 0777), 0);
}

void CheckFolderKept(const std::string& dir) {
    EXPECT_TRUE(S_ISDIR(ModeOf(dir + "/out.munk-new")));
}

// What a killed run leaves: empty, or the start of a file of the program's own.
void KilledRunsLeftover(const std::string& dir) { WriteFileBytes(dir + "/out.munk-new", {}); }

const std::string LongName(250, 'n');
const std::string CutPending = std::string(246, 'n') + ".munk-new";

// A file of the name a pending name cut to fit would have.
void FileOfTheCutName(const std::string& dir) {
    WriteFileBytes(dir + "/" + CutPending, UsersBytes);
}

void CheckCutName(const std::string& dir) {
    EXPECT_EQ(ReadFileBytes(dir + "/" + CutPending), UsersBytes);
}

// A sticky folder everyone may write, as /tmp, where another user planted the pending name.
void StickyWithPlantedPending(const std::string& dir) {
    ASSERT_EQ(mkdir((dir + "/tmp").c_str(), 01777), 0);
    ASSERT_EQ(chmod((dir + "/tmp").c_str(), 01777), 0);
    if (FileIsThere(dir + "/out")) {
        ASSERT_EQ(rename((dir + "/out").c_str(), (dir + "/tmp/out").c_str()), 0);
        GiveTo(dir + "/tmp/out", Nobody);
    }
    WriteFileBytes(dir + "/tmp/out.munk-new", UsersBytes);
    GiveTo(dir + "/tmp/out.munk-new", OtherUser);
    ASSERT_EQ(chmod((dir + "/tmp/out.munk-new").c_str(), 0644), 0);
}

void CheckPlanted(const std::string& dir) {
    EXPECT_EQ(ReadFileBytes(dir + "/tmp/out.munk-new"), UsersBytes);
    EXPECT_EQ(StatusOf(dir + "/tmp/out.munk-new").st_uid, OtherUser);
}

// Another user's file that nobody may write, in a sticky folder: the rename would be refused.
ino_t ArrangedInode = 0;

void StickyWithOthersOutput(const std::string& dir) {
    ASSERT_EQ(mkdir((dir + "/tmp").c_str(), 01777), 0);
    ASSERT_EQ(chmod((dir + "/tmp").c_str(), 01777), 0);
    ArrangedInode = 0;
    if (!FileIsThere(dir + "/out")) return;
    ASSERT_EQ(rename((dir + "/out").c_str(), (dir + "/tmp/out").c_str()), 0);
    GiveTo(dir + "/tmp/out", OtherUser);
    ASSERT_EQ(chmod((dir + "/tmp/out").c_str(), 0666), 0);
    ArrangedInode = StatusOf(dir + "/tmp/out").st_ino;
}

void CheckWrittenInPlace(const std::string& dir) {
    if (ArrangedInode == 0) return;
    EXPECT_EQ(StatusOf(dir + "/tmp/out").st_ino, ArrangedInode);
    EXPECT_EQ(StatusOf(dir + "/tmp/out").st_uid, OtherUser);
}

const Ends W = Ends::Written, R = Ends::Refused, D = Ends::Device;

const Row Rows[] = {
    {"NewOrReplaced", "out", NoArrangement, W, W, W},
    // Item 1: vork's outputs by munk's rules.
    {"DeviceNode", "null", DeviceNode, D, D, D, false, true, "", CheckDeviceNode},
    {"LinkToStandardOutput", "stdout", LinkToStandardOutput, R, R, Ends::NotHere, false, false, ""},
    {"SymbolicLinkWrittenThrough", "out", LinkIntoSubFolder, W, W, W, false, false, "out",
     CheckLink},
    {"HardLinksKeepTheOldContent", "out", SecondName, W, W, W, false, false, "out",
     CheckSecondName},
    {"OwnerAndModeKept", "out", OthersPrivateFile, W, W, W, false, true, "out", CheckOwnerAndMode},
    {"OthersReadOnlyFileRefused", "out", OthersReadOnlyFile, W, W, W, true, true, "out"},
    {"FifoRefused", "out", Fifo, R, R, R, false, false, "", CheckFifo},
    // Item 2: the pending name is taken only from a killed run.
    {"PendingNameHoldsUsersFile", "out", PendingIsUsersFile, R, R, R, false, false, "out",
     CheckUsersFile},
    {"PendingNameIsHardLink", "out", PendingIsHardLink, R, R, R, false, false, "out",
     CheckHardLink},
    {"PendingNameIsSymbolicLink", "out", PendingIsLink, R, R, R, false, false, "out",
     CheckLinkTarget},
    {"PendingNameIsFolder", "out", PendingIsFolder, R, R, R, false, false, "out", CheckFolderKept},
    {"KilledRunsLeftoverTakenOver", "out", KilledRunsLeftover, W, W, W},
    {"PendingNameWouldBeCut", LongName, FileOfTheCutName, R, R, R, false, false, LongName,
     CheckCutName},
    // Item 3: a sticky folder holding another user's files.
    {"StickyFolderPlantedPending", "tmp/out", StickyWithPlantedPending, R, R, R, true, true, "out",
     CheckPlanted},
    {"StickyFolderOthersOutput", "tmp/out", StickyWithOthersOutput, W, W, W, true, true, "out",
     CheckWrittenInPlace},
};

// The older file of the read-only row is refused; without it, the row writes a new file.
Ends Expected(const Row& row, Program program, bool existing) {
    if (std::string(row.Name) == "OthersReadOnlyFileRefused" && existing) return Ends::Refused;
    switch (program) {
        case Program::Munk:
            return row.Munk;
        case Program::Import:
            return row.Import;
        case Program::Export:
            return row.Export;
    }
    return Ends::NotHere;
}

struct Ran {
    int ExitCode;
    std::string Output;
};

// vork with its import program and module, copied where nobody may run them: vork runs
// vork-import beside itself, and the build tree may lie in a folder that only root can
// enter (nobody's first program starts from root's rights; what it runs in turn does not).
std::string VorkForNobody() {
    static const std::string copy = [] {
        const std::string built = VORK_BINARY;
        const std::string from = built.substr(0, built.rfind('/') + 1);
        const std::string dir = TempDir();
        chmod(dir.c_str(), 0755);
        for (const char* name : {"vork", "vork-import", "vork-import-vips.so"}) {
            const std::string target = dir + "/" + name;
            WriteFileBytes(target, ReadFileBytes(from + name));
            chmod(target.c_str(), 0755);
        }
        return dir + "/vork";
    }();
    return copy;
}

Ran RunProgram(Program program, const std::string& dir, const std::string& out, bool nobody) {
    ProgramArguments line = MunkArguments({"c", "pic.pcx", out});
    if (program != Program::Munk) {
        line = {{nobody && program == Program::Import ? VorkForNobody() : VORK_BINARY}, {}};
        const std::vector<std::string> words =
            program == Program::Import
                ? std::vector<std::string>{"import", "-o", out, "pic.ppm"}
                : std::vector<std::string>{"export", "--format", "ppm", "pic.vrk", out};
        line.Words.insert(line.Words.end(), words.begin(), words.end());
    }
    if (nobody) {
        const std::vector<std::string> prefix = {"/usr/bin/setpriv", "--reuid=65534",
                                                 "--regid=65534", "--clear-groups"};
        line.Words.insert(line.Words.begin(), prefix.begin(), prefix.end());
    }
    std::string own = TempDir();
    WriteFileBytes(own + "/stdin", {});
    int code = RunWithFiles(line, dir, own + "/stdin", own + "/stdout", own + "/stderr");
    Bytes text = ReadFileBytes(own + "/stdout");
    Bytes error = ReadFileBytes(own + "/stderr");
    text.insert(text.end(), error.begin(), error.end());
    return {code, std::string(text.begin(), text.end())};
}

bool IsWritten(Program program, const Bytes& file) {
    const std::string start = program == Program::Export ? "P6\n" : "VORKV3";
    return file.size() > 780 && std::string(file.begin(), file.begin() + 6).find(start) == 0;
}

class OutputTable : public testing::TestWithParam<std::tuple<Row, Program, bool>> {};

TEST_P(OutputTable, KeepsWhatIsThere) {
    const auto& [row, program, existing] = GetParam();
    const Ends expected = Expected(row, program, existing);
    if ((row.NeedsRoot || row.Unprivileged) && geteuid() != 0) {
        GTEST_SKIP() << "only root can make device nodes, give files away and run as nobody";
    }

    std::string dir = TempDir();
    Bytes pixels(40 * 30);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(1 + (i / 7 + i / 40) % 90);
    WriteFileBytes(dir + "/pic.pcx", MakePicturePcx(pixels, 40, 30, Bytes(768, 0x60)));
    ASSERT_EQ(RunMunkProgram({"c", "pic.pcx", "pic.vrk"}, "", dir).ExitCode, 0);
    Bytes ppm = {'P', '6', '\n', '4', '0', ' ', '3', '0', '\n', '2', '5', '5', '\n'};
    for (uint8_t pixel : pixels)
        ppm.insert(ppm.end(), {pixel, uint8_t(pixel * 3), uint8_t(~pixel)});
    WriteFileBytes(dir + "/pic.ppm", ppm);
    if (existing) WriteFileBytes(dir + "/" + row.OldAt, OldBytes);
    row.Arrange(dir);
    if (HasFatalFailure()) return;
    std::vector<std::string> before = FilesIn(dir);

    Ran ran = RunProgram(program, dir, row.Out, row.Unprivileged);
    const std::string outPath = dir + "/" + row.Out;
    switch (expected) {
        case Ends::Written:
            EXPECT_EQ(ran.ExitCode, 0) << ran.Output;
            EXPECT_TRUE(IsWritten(program, ReadFileBytes(outPath))) << ran.Output;
            break;
        case Ends::Refused:
            EXPECT_EQ(ran.ExitCode, program == Program::Munk ? 5 : 1) << ran.Output;
            if (program == Program::Munk) {
                EXPECT_NE(ran.Output.find("Cannot create " + row.Out + "\n"), std::string::npos)
                    << ran.Output;
            } else {
                EXPECT_NE(ran.Output.find("cannot be created"), std::string::npos) << ran.Output;
            }
            if (existing) {
                EXPECT_EQ(ReadFileBytes(outPath), OldBytes) << "the older file is changed";
            } else {
                EXPECT_FALSE(S_ISREG(ModeOf(outPath))) << "a refused run leaves a file";
            }
            break;
        case Ends::Device:
            EXPECT_EQ(ran.ExitCode, 0) << ran.Output;
            break;
        case Ends::NotHere:
            break;
    }
    // Nothing new is left but the output; what the row put under the pending name is
    // checked by the row.
    std::vector<std::string> after = FilesIn(dir);
    for (const std::string& name : after) {
        bool known = name == row.Out;
        for (const std::string& was : before) known = known || name == was;
        EXPECT_TRUE(known) << name << " is left in the folder";
    }
    if (row.Arrange != PendingIsUsersFile && row.Arrange != PendingIsHardLink &&
        row.Arrange != PendingIsLink && row.Arrange != PendingIsFolder &&
        row.Arrange != StickyWithPlantedPending) {
        EXPECT_FALSE(FileIsThere(outPath + ".munk-new")) << "the pending file is left";
        if (row.Arrange == LinkIntoSubFolder) {
            EXPECT_FALSE(FileIsThere(dir + "/sub/t.munk-new"));
        }
    }
    RowExisting = existing;
    if (row.Check != nullptr) row.Check(dir);
}

// vork export to a name of its own standard output writes standard output, and the name
// stays the link it is.
TEST(ExportOutput, ToALinkToStandardOutputWritesStandardOutput) {
    std::string dir = TempDir();
    Bytes pixels(16, 2);
    WriteFileBytes(dir + "/pic.pcx", MakePicturePcx(pixels, 4, 4, Bytes(768, 0x60)));
    ASSERT_EQ(RunMunkProgram({"c", "pic.pcx", "pic.vrk"}, "", dir).ExitCode, 0);
    ASSERT_EQ(symlink("/proc/self/fd/1", (dir + "/stdout").c_str()), 0);
    VorkRun run = RunVork({"export", "--format", "ppm", "pic.vrk", "./stdout"}, "", dir);
    EXPECT_EQ(run.ExitCode, 0) << run.Error;
    EXPECT_EQ(run.Output.substr(0, 8), "P6\n4 4\n2");
    EXPECT_TRUE(S_ISLNK(ModeOf(dir + "/stdout")));
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"pic.pcx", "pic.vrk", "stdout"}));
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.Name; }

std::string RowName(const testing::TestParamInfo<std::tuple<Row, Program, bool>>& info) {
    static const char* const Names[] = {"Munk", "Import", "Export"};
    return std::string(std::get<0>(info.param).Name) + Names[int(std::get<1>(info.param))] +
           (std::get<2>(info.param) ? "OntoAnOlderFile" : "");
}

// Every row with every program it applies to, once with no older file and once onto one,
// where the row has an older file of its own to keep.
std::vector<std::tuple<Row, Program, bool>> Cases() {
    std::vector<std::tuple<Row, Program, bool>> cases;
    for (const Row& row : Rows) {
        for (Program program : Programs) {
            for (bool existing : {false, true}) {
                if (Expected(row, program, existing) == Ends::NotHere) continue;
                if (existing && row.OldAt.empty()) continue;
                cases.emplace_back(row, program, existing);
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputTable, testing::ValuesIn(Cases()), RowName);

}  // namespace
