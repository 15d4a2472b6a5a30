// vork: reads VORK picture files back, with munk's own reader of the format.
//   Options, ParseCommandLine, WriteHelp, WriteVersion   the command line
//   Complain                    a message on standard error, naming the file
//   OpenPicture, RefusePicture  FILE opened, its password read, its fixed part read
//   CheckWholePicture           a first reading of the whole file, before any output
//   ReadPicturePassword         the password of a protected file, into PicturePassword
//   PasswordFor, ForgetPicturePassword   the password handed to the reader, and cleared
//   InfoRefuses, InfoLines      what info says of a file read to its end
//   RunInfo, RunShow, RunExport the commands
//   PictureFormat, FindFormat   the formats export writes
//   ImportWordOf, ExecuteImport the import command, which runs as the program vork-import
//
// Messages go to standard error as "vork: NAME: what", standard output carries only what a
// command is asked for. Exit codes: ExitDone, ExitRefused for a file that is refused or
// cannot be written, ExitUsage for a bad command line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/host/output.h"
#include "platform/platform.h"
#include "reader/vork_reader.h"
#include "video/dac_level.h"

constexpr int ExitDone = 0;
constexpr int ExitRefused = 1;
constexpr int ExitUsage = 2;
constexpr int ExitInterrupted = 130;  // 128 + SIGINT, as a shell reports Ctrl-C

// ---- Formats ----------------------------------------------------------------------------

// One picture is written at a time: Begin, then PutRow for every row from the top, then
// Finish. Each returns false once writing has failed, with FormatError set where the stream's
// errno does not tell. A picture that is not finished is given up with Discard, where the
// format holds anything to give back.
struct PictureFormat {
    const char* Name;       // for --format
    const char* Extension;  // of OUT, compared without regard to case
    const char* Signature;  // the bytes the format's files begin with
    bool (*Begin)(FILE* out, uint16_t width, uint16_t height, const uint8_t* palette);
    bool (*PutRow)(const uint8_t* row);
    bool (*Finish)();
    void (*Discard)();  // nullptr when there is nothing to give back
};

// What the failing writer says; empty when the stream's own error (errno) tells.
extern std::string FormatError;

// nullptr when no format has the name, or the extension of path.
const PictureFormat* FindFormat(const std::string& name);
const PictureFormat* FormatOfPath(const std::string& path);

bool BeginPng(FILE* out, uint16_t width, uint16_t height, const uint8_t* palette);
bool PutPngRow(const uint8_t* row);
bool FinishPng();
void DiscardPng();
bool BeginPpm(FILE* out, uint16_t width, uint16_t height, const uint8_t* palette);
bool PutPpmRow(const uint8_t* row);
bool FinishPpm();
bool BeginPcx(FILE* out, uint16_t width, uint16_t height, const uint8_t* palette);
bool PutPcxRow(const uint8_t* row);
bool FinishPcx();
// A whole picture as PCX: width x height colour indexes, row after row from the top.
bool WritePcx(FILE* out, uint16_t width, uint16_t height, const uint8_t* palette,
              const uint8_t* pixels);

// ---- Command line -----------------------------------------------------------------------

enum class Command : uint8_t { Info, Show, Export };

struct Options {
    Command Run = Command::Info;
    bool Help = false;
    const char* HelpText = nullptr;  // a command's own help, when --help follows it
    bool Version = false;
    bool Protected = false;
    const PictureFormat* Format = nullptr;  // export: from --format or OUT's name
    std::string File;
    std::string Out;  // export only; "-" is standard output
};

// False after a bad command line, with the message and the usage on standard error.
bool ParseCommandLine(int argc, char** argv, Options& options);
void WriteHelp(const Options& options);
void WriteVersion();

// ---- Pictures ---------------------------------------------------------------------------

void Complain(const std::string& name, const std::string& what);

struct Picture {
    bool Open = false;
    FileHandle Handle = 0;
};

// Opens FILE, asks for its password when protected and reads its fixed part into Reading.
// On failure the message is out and the exit code comes back in exitCode.
bool OpenPicture(const Options& options, Picture& picture, int& exitCode);
// Reads the whole stream without rows, then the fixed part again for a reading with rows.
VorkFault CheckWholePicture(const Picture& picture, bool protect);
void ClosePicture(Picture& picture);
// The fault's message; the password is forgotten. Returns ExitRefused.
int RefusePicture(const std::string& name, VorkFault fault);

// Fills PicturePassword: from the terminal without echo, or one line of standard input when
// it is not a terminal. False when no password of 2 to 126 bytes came, the message out and
// the exit code in exitCode.
// LineEndNeeded::Yes, for a password that protects new files: a line that standard input
// ends before its line end is no password, as in munk's dialogue.
enum class LineEndNeeded : uint8_t { No, Yes };
bool ReadPicturePassword(const std::string& name, int& exitCode,
                         LineEndNeeded lineEnd = LineEndNeeded::No);
extern PasswordText PicturePassword;
// &PicturePassword for a protected file, else nullptr: what the reader is given.
const PasswordText* PasswordFor(bool protect);
void ForgetPicturePassword();

// Whether the reading's fault is a refusal, rather than a stream that does not check.
bool InfoRefuses(bool protect, VorkFault fault);
// The figures of Reading, one "name: value" line each, and whether the stream checks (as
// plain, or with the password when protect), each line ended by '\n'.
std::string InfoLines(bool protect, VorkFault fault);

// ---- The import command ----------------------------------------------------------------

// The index in argv of the word "import" when it is the command, else 0.
int ImportWordOf(int argc, char** argv);
// Executes vork-import with argv as it is; returns ExitRefused, the message out, only when no
// place of the program can run it.
int ExecuteImport(char** argv);

int RunInfo(const Options& options);
int RunShow(const Options& options);
int RunExport(const Options& options);
