// vork import: every picture of the command line converted by a worker process of its own,
// up to -j at a time. The parent names the outputs, creates each pending output file beside
// its name, and puts it in place once its worker has reported success; it removes it on any
// other end. A worker writes its report, or what went wrong, on its standard output, which
// is a pipe to the parent: the core's own refusals and runtime errors reach the parent
// there too, with their exit codes.
#include "vork/import.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <initializer_list>

#include "encoding/protection.h"
#include "platform/host/host.h"
#include "vork/vork.h"

namespace {

constexpr const char* VorkExtension = ".vrk";
constexpr const char* ReportTag = "converted";
constexpr int WorkerRefused = 1;
constexpr int DiskFull = 101;  // the core's runtime error for a write that does not complete
constexpr int ProgressBarWidth = 30;

// A job goes from Waiting to Running to Done, or straight to Done when FindClashes refuses it or
// StartJob cannot launch its worker. Done says nothing of success; an empty Failure does.
enum class JobState : uint8_t { Waiting, Running, Done };

struct Job {
    std::string Picture;
    std::string Out;
    JobState State = JobState::Waiting;
    ImportFailure Failure;  // empty when converted
    ImportResult Result;
    pid_t Worker = -1;
    int Report = -1;  // the read end of the worker's standard output
    std::string Reported;
    int Output = -1;  // the output's place in the host's table of outputs
};

constexpr const char* VorkSignature = "VORKV3";
static_assert(MostJobs <= MostOutputs, "every running job has an output of its own");

uint16_t CoreCount() {
    // The affinity mask comes first because the process may be confined to fewer processors than
    // are online. The online count serves when the mask cannot be read, and 1 when that fails too.
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
        return uint16_t(CPU_COUNT(&cpus));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? uint16_t(online) : 1;
}

double Seconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The picture's name with its extension, if it has one, replaced by .vrk.
std::string VorkNameOf(const std::string& picture) {
    const size_t slash = picture.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = picture.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    const bool hasExtension = dot != std::string::npos && dot > nameStart;
    // In "a.d/cat" the last dot lies before the name, so the result is "a.d/cat.vrk". "x/cat.png"
    // gives "x/cat.vrk", and ".cat" gives ".cat.vrk".
    return (hasExtension ? picture.substr(0, dot) : picture) + VorkExtension;
}

std::string OutputOf(const ImportOptions& options, const std::string& picture) {
    if (!options.Out.empty()) return options.Out;
    if (options.Directory.empty()) return VorkNameOf(picture);
    const std::string name = VorkNameOf(picture);
    const size_t slash = name.rfind('/');
    // Only the last part of the name is kept, so with the directory out both a/cat.png and
    // b/cat.png become out/cat.vrk, and FindClashes refuses the second.
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    return options.Directory + (options.Directory.back() == '/' ? "" : "/") + base;
}

// The directory of -d must take new files; refused before any picture is looked at.
bool CheckDirectory(const std::string& directory) {
    struct stat status;
    if (stat(directory.c_str(), &status) != 0) {
        Complain(directory, std::string("cannot be the folder of -d: ") + std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        Complain(directory, "not a directory");
        return false;
    }
    if (access(directory.c_str(), W_OK | X_OK) != 0) {
        Complain(directory, std::string("cannot be written: ") + std::strerror(errno));
        return false;
    }
    return true;
}

// Two pictures of one batch that would write one output, and an output that is the picture
// itself, are refused before anything is converted.
void FindClashes(std::vector<Job>& jobs) {
    for (size_t i = 0; i < jobs.size(); ++i) {
        for (size_t k = 0; k < i; ++k) {
            // A job already refused claims no output: of three jobs with the same output, the
            // second and the third both name the first.
            if (jobs[k].Failure.empty() && jobs[k].Out == jobs[i].Out) {
                jobs[i].Failure =
                    "its output " + jobs[i].Out + " is the output of " + jobs[k].Picture;
                break;
            }
        }
        if (jobs[i].Failure.empty() && SysSameFile(jobs[i].Picture.c_str(), jobs[i].Out.c_str()))
            jobs[i].Failure = "its output " + jobs[i].Out + " is the picture itself";
        if (!jobs[i].Failure.empty()) jobs[i].State = JobState::Done;
    }
}

int OpenPictureFile(const std::string& name, ImportFailure& failure) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer and hang the batch before the
    // check below could refuse it. O_NOCTTY keeps a terminal from becoming the controlling one.
    const int descriptor = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        failure = std::strerror(errno);
        return -1;
    }
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        failure = "not a regular file";
        return -1;
    }
    return descriptor;
}

// ---- The worker -------------------------------------------------------------------------

[[noreturn]] void RunWorker(const ImportOptions& options, int input, int output, uint16_t threads) {
    // The core's encoder takes the password from its own record.
    State.Password = PicturePassword;
    ForgetPicturePassword();
    ImportResult result;
    ImportFailure failure = ConvertPicture(options, input, output, threads, result);
    struct stat written;
    const bool regular = fstat(output, &written) == 0 && S_ISREG(written.st_mode);
    if (failure.empty() && regular && fsync(output) != 0)
        failure = std::string("cannot be written: ") + std::strerror(errno);
    if (!failure.empty()) {
        WriteAll(STDOUT_FILENO, failure);
        _exit(WorkerRefused);
    }
    char report[160];
    std::snprintf(report, sizeof report, "%s %u %u %u %.17g %llu\n", ReportTag, result.Width,
                  result.Height, unsigned(result.Colours), result.Psnr,
                  static_cast<unsigned long long>(result.Bytes));
    WriteAll(STDOUT_FILENO, report);
    _exit(0);
}

bool ReadReport(const std::string& text, ImportResult& result) {
    char tag[16];
    unsigned long long bytes = 0;
    unsigned colours = 0;
    // All six items and the tag must match, so exit code 0 with other text on the pipe is not
    // taken for success. On failure the result may be partly filled.
    if (std::sscanf(text.c_str(), "%15s %u %u %u %lf %llu", tag, &result.Width, &result.Height,
                    &colours, &result.Psnr, &bytes) != 6 ||
        std::strcmp(tag, ReportTag) != 0)
        return false;
    result.Colours = uint16_t(colours);
    result.Bytes = bytes;
    return true;
}

// ---- The parent -------------------------------------------------------------------------

struct Batch {
    const ImportOptions* Options;
    std::vector<Job> Jobs;
    uint16_t Threads;
    size_t Printed = 0;  // jobs whose line is out, in the order given
    size_t Finished = 0;
    bool ShowProgress;
};

void StartJob(Batch& batch, Job& job) {
    job.State = JobState::Done;
    const int input = OpenPictureFile(job.Picture, job.Failure);
    if (input < 0) return;
    int output = -1;
    if (HostCreateOutput(job.Out.c_str(), VorkSignature, output, job.Output) != 0) {
        job.Failure = job.Out + " cannot be created: " + HostOutputRefusal();
        close(input);
        return;
    }
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        job.Failure = std::string("no worker: ") + std::strerror(errno);
        close(input);
        HostReleaseOutput(job.Output);
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    const pid_t worker = fork();
    if (worker == 0) {
        // A worker ends with its parent, however the parent ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(WorkerRefused);
        // The pending files are the parent's to remove; a signal simply ends a worker.
        for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(signalNumber, SIG_DFL);
        // Standard input is no terminal to the worker, so that the host's displays never
        // open: the card's modes come and go unseen.
        const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nothing >= 0) dup2(nothing, STDIN_FILENO);
        dup2(pipeEnds[1], STDOUT_FILENO);
        RunWorker(*batch.Options, input, output, batch.Threads);
    }
    close(pipeEnds[1]);
    close(input);
    HostNoteClosed(output);
    close(output);
    if (worker < 0) {
        job.Failure = std::string("no worker: ") + std::strerror(errno);
        close(pipeEnds[0]);
        HostReleaseOutput(job.Output);
        return;
    }
    job.Worker = worker;
    job.Report = pipeEnds[0];
    job.State = JobState::Running;
}

// What a worker that did not report success said, as one line.
ImportFailure FailureOf(const Job& job, int status) {
    std::string said = job.Reported;
    for (char& c : said) {
        if (c == '\n') c = ' ';
    }
    while (!said.empty() && said.back() == ' ') said.pop_back();
    while (!said.empty() && said.front() == ' ') said.erase(0, 1);
    if (WIFSIGNALED(status))
        return "the conversion ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    if (WEXITSTATUS(status) == DiskFull)
        return job.Out + " cannot be written: the disk is full (" + said + ")";
    if (!said.empty()) return said;
    return "the conversion ended with exit code " + std::to_string(WEXITSTATUS(status));
}

void FinishJob(Job& job) {
    close(job.Report);
    job.Report = -1;
    int status = 0;
    while (waitpid(job.Worker, &status, 0) < 0 && errno == EINTR) {
    }
    job.State = JobState::Done;
    const bool succeeded =
        WIFEXITED(status) && WEXITSTATUS(status) == 0 && ReadReport(job.Reported, job.Result);
    if (!succeeded) {
        job.Failure = FailureOf(job, status);
        HostReleaseOutput(job.Output);
        return;
    }
    if (HostCommitOutput(job.Output) != 0)
        job.Failure = job.Out + " cannot be written: " + std::strerror(errno);
    HostReleaseOutput(job.Output);
}

std::string LineOf(const Job& job) {
    const ImportResult& r = job.Result;
    char psnr[32];
    if (std::isinf(r.Psnr)) {
        std::snprintf(psnr, sizeof psnr, "exact");
    } else {
        std::snprintf(psnr, sizeof psnr, "PSNR %.2f dB", r.Psnr);
    }
    return job.Picture + " -> " + job.Out + ": " + std::to_string(r.Width) + "x" +
           std::to_string(r.Height) + ", " + std::to_string(r.Colours) + " colours, " + psnr +
           ", " + std::to_string(r.Bytes) + " bytes\n";
}

void ClearProgress(const Batch& batch) {
    if (batch.ShowProgress) std::fputs("\r\033[K", stderr);
}

void DrawProgress(const Batch& batch) {
    if (!batch.ShowProgress) return;
    const size_t total = batch.Jobs.size();
    // 2 of 7 jobs give 2 * 30 / 7 = 8 marks and 22 dashes. Multiplying first matters: 2 / 7 alone
    // would be 0 in whole numbers.
    const int filled = int(batch.Finished * ProgressBarWidth / total);
    std::string bar(size_t(filled), '#');
    bar.append(size_t(ProgressBarWidth - filled), '-');
    std::fprintf(stderr, "\r[%s] %zu/%zu", bar.c_str(), batch.Finished, total);
    std::fflush(stderr);
}

// The lines of the jobs done so far, in the order of the command line.
void PrintDone(Batch& batch) {
    ClearProgress(batch);
    // Stops at the first job not yet done: with jobs 0 and 2 done and job 1 running, the result of
    // 2 is held back until 1 is done.
    while (batch.Printed < batch.Jobs.size() && batch.Jobs[batch.Printed].State == JobState::Done) {
        const Job& job = batch.Jobs[batch.Printed++];
        if (job.Failure.empty()) {
            std::fputs(LineOf(job).c_str(), stdout);
            std::fflush(stdout);
        } else {
            Complain(job.Picture, job.Failure);
        }
    }
    DrawProgress(batch);
}

// Reads what the running workers write until one of them ends, which it finishes.
void WaitForAWorker(Batch& batch) {
    // One call makes one poll and at most one read per pipe, so it may finish no job or several.
    // The pointers in owners hold because Jobs does not grow once the batch runs.
    std::vector<pollfd> watched;
    std::vector<Job*> owners;
    for (Job& job : batch.Jobs) {
        if (job.State != JobState::Running) continue;
        watched.push_back({job.Report, POLLIN, 0});
        owners.push_back(&job);
    }
    if (poll(watched.data(), watched.size(), -1) < 0) return;
    for (size_t i = 0; i < watched.size(); ++i) {
        // A closed pipe may show as POLLHUP, which poll reports unasked, so any event leads to the
        // read. A read of 0 bytes then means the worker's end is closed.
        if (watched[i].revents == 0) continue;
        Job& job = *owners[i];
        char buffer[4096];
        const ssize_t got = read(job.Report, buffer, sizeof buffer);
        if (got > 0) {
            job.Reported.append(buffer, size_t(got));
        } else if (got == 0 || errno != EINTR) {
            FinishJob(job);
            ++batch.Finished;
        }
    }
}

void PrintSummary(const Batch& batch, double seconds) {
    size_t converted = 0;
    for (const Job& job : batch.Jobs) converted += job.Failure.empty() ? 1 : 0;
    const size_t total = batch.Jobs.size();
    if (total > 1) {
        std::printf("%zu of %zu pictures converted in %.2f s (%.1f per second)\n", converted, total,
                    seconds, seconds > 0 ? double(converted) / seconds : 0.0);
    }
    if (converted == total || total == 1) return;
    std::string names;
    for (const Job& job : batch.Jobs) {
        if (!job.Failure.empty()) names += (names.empty() ? "" : ", ") + job.Picture;
    }
    std::fprintf(stderr, "vork: not converted: %s\n", names.c_str());
}

}  // namespace

ImportFailure ConvertPicture(const ImportOptions& options, int input, int output, uint16_t threads,
                             ImportResult& result) {
    RgbPicture source;
    DecodeRequest request;
    std::memcpy(request.Background, options.Background, sizeof request.Background);
    request.Threads = threads;
    request.FitWidth = options.FitWidth;
    request.FitHeight = options.FitHeight;
    request.CheckCanvas = OpenVorkCanvas;
    ImportFailure failure = DecodePicture(input, request, source);
    if (failure.empty()) failure = OpenVorkCanvas(source.Width, source.Height);
    if (!failure.empty()) return failure;

    QuantiseOptions quantise;
    quantise.Colours = options.Colours;
    quantise.Dither = options.Dither ? Dithering::FloydSteinberg : Dithering::None;
    IndexedPicture indexed;
    QuantisePicture(source, quantise, indexed);
    EncodeVork(indexed, options.Protected, output);

    struct stat status;
    if (fstat(output, &status) != 0)
        return std::string("cannot be measured: ") + std::strerror(errno);
    result.Width = indexed.Width;
    result.Height = indexed.Height;
    result.Colours = indexed.ColourCount;
    result.Psnr = MeasurePsnr(source, indexed);
    result.Bytes = uint64_t(status.st_size);
    return "";
}

int RunImport(const ImportOptions& options) {
    if (!options.Directory.empty() && !CheckDirectory(options.Directory)) return ExitRefused;
    Batch batch{&options, {}, 1, 0, 0, isatty(STDERR_FILENO) != 0};
    for (const std::string& picture : options.Pictures) {
        Job job;
        job.Picture = picture;
        job.Out = OutputOf(options, picture);
        batch.Jobs.push_back(job);
    }
    FindClashes(batch.Jobs);
    if (options.Protected) {
        int exitCode = ExitRefused;
        if (!ReadPicturePassword("password", exitCode, LineEndNeeded::Yes)) return exitCode;
    }
    bool needsVips = options.FitWidth != 0;
    for (const std::string& picture : options.Pictures) needsVips = needsVips || NeedsVips(picture);
    if (!StartDecoding("vork", needsVips)) {
        ForgetPicturePassword();
        Complain("import", "the picture libraries cannot be started");
        return ExitRefused;
    }
    HostEndOutputsOnSignals();

    const uint16_t cores = CoreCount();
    uint16_t jobs = options.Jobs != 0 ? options.Jobs : cores;
    if (jobs > MostJobs) jobs = MostJobs;
    if (jobs > batch.Jobs.size()) jobs = uint16_t(batch.Jobs.size());
    batch.Threads = uint16_t(cores / jobs > 0 ? cores / jobs : 1);

    const double started = Seconds();
    batch.Finished = 0;
    for (const Job& job : batch.Jobs) batch.Finished += job.State == JobState::Done ? 1 : 0;
    size_t next = 0;
    uint16_t running = 0;
    PrintDone(batch);
    for (;;) {
        while (running < jobs && next < batch.Jobs.size()) {
            Job& job = batch.Jobs[next++];
            if (job.State != JobState::Waiting) continue;
            StartJob(batch, job);
            if (job.State == JobState::Running) {
                ++running;
            } else {
                ++batch.Finished;
            }
        }
        PrintDone(batch);
        if (running == 0) break;
        const size_t before = batch.Finished;
        WaitForAWorker(batch);
        running = uint16_t(running - (batch.Finished - before));
    }
    ForgetPicturePassword();
    ClearProgress(batch);
    PrintSummary(batch, Seconds() - started);
    // A report that did not reach its reader is a failure of the run, as for info and export.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Complain("standard output", std::string("cannot be written: ") + std::strerror(errno));
        return ExitRefused;
    }
    for (const Job& job : batch.Jobs) {
        if (!job.Failure.empty()) return ExitRefused;
    }
    return ExitDone;
}
