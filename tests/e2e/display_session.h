// What the display tests share: munk run by a shell in a tmux pane, which gives it a real
// terminal, and an Xvfb server for its window.
//   ShellOutput       run a shell command, its standard output
//   RunCommand        run a shell command: its standard output, its errors and its status
//   Quote             one word for the shell
//   WaitUntil         poll a condition until it holds or the time runs out
//   ToolMissing       the first of some programs that is not installed, or ""
//   TerminalSession   a tmux pane whose shell runs munk once started, recording its output
//   VirtualScreen     an Xvfb server on a display number of its own
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

inline std::string ShellOutput(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    pclose(pipe);
    return output;
}

struct CommandResult {
    std::string Output;
    std::string Errors;
    int Status = -1;  // the exit code; 124 when timeout stopped it

    // For a failure message: how it ended and what it said.
    std::string Said() const { return "status " + std::to_string(Status) + ": " + Errors; }
};

inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    char errors[] = "/tmp/munk-command-XXXXXX";
    int fd = mkstemp(errors);
    if (fd < 0) return result;
    close(fd);
    std::string output;
    FILE* pipe = popen(("{ " + command + "; } 2>" + errors).c_str(), "r");
    if (pipe != nullptr) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, got);
        int status = pclose(pipe);
        result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::ifstream said(errors);
    std::stringstream text;
    text << said.rdbuf();
    result.Errors = text.str();
    unlink(errors);
    return result;
}

inline std::string Quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Generous, for a machine busy with other tests under the sanitizers.
constexpr std::chrono::seconds DisplayTestPatience{30};

inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::seconds patience = DisplayTestPatience) {
    auto end = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

inline std::string ToolMissing(std::initializer_list<const char*> tools) {
    for (const char* tool : tools) {
        std::string check = std::string("command -v ") + tool + " >/dev/null 2>&1";
        if (std::system(check.c_str()) != 0) return tool;
    }
    return "";
}

inline std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The pane's shell waits for a first Enter, so that the recording of the pane's output is in
// place before munk writes anything; Start gives that Enter. Then the shell runs
// `<prelude> env <environment> munk <arguments> <redirection>` in dir (program in munk's place
// when one is given) and prints, once munk has ended, whether the terminal settings are those
// from before ("TERMINAL-SAME") and munk's status ("EXIT=n").
struct TerminalSession {
    std::string Socket;
    std::string RawPath;

    TerminalSession(const std::string& dir, const std::string& environment,
                    const std::string& arguments, const std::string& redirection = "",
                    const std::string& prelude = "", const std::string& program = MUNK_BINARY) {
        Socket = dir + "/tmux.sock";
        RawPath = dir + "/pane-output";
        // The shell itself outlives a Ctrl-C meant for munk.
        std::string script = "trap : INT; read go; cd " + Quote(dir) +
                             " && saved=$(stty -g) && echo BEFORE-MUNK && " + prelude + " env " +
                             environment + " ASAN_OPTIONS=detect_leaks=0 " + Quote(program) + " " +
                             arguments + " " + redirection +
                             "; status=$?; if [ \"$(stty -g)\" = \"$saved\" ]; then echo "
                             "TERMINAL-SAME; else echo TERMINAL-CHANGED; fi; echo EXIT=$status; "
                             "exec sleep 600";
        Run("-f /dev/null new-session -d -x 100 -y 40 " + Quote(script));
    }
    ~TerminalSession() { Run("kill-server"); }

    std::string Run(const std::string& arguments) const {
        return ShellOutput("tmux -S " + Quote(Socket) + " " + arguments + " 2>/dev/null");
    }
    void Start() const {
        Run("pipe-pane -O " + Quote("cat >> " + Quote(RawPath)));
        Keys("Enter");
    }
    void Keys(const std::string& keys) const { Run("send-keys " + keys); }
    std::string Screen() const { return Run("capture-pane -p"); }
    // The screen with lines that wrapped at the pane's edge joined again.
    std::string JoinedScreen() const { return Run("capture-pane -p -J"); }
    std::string ColouredScreen() const { return Run("capture-pane -e -p"); }
    std::string Flag(const std::string& name) const {
        return Trimmed(Run("display-message -p " + Quote("#{" + name + "}")));
    }
    bool AlternateScreen() const { return Flag("alternate_on") == "1"; }
    bool CursorShown() const { return Flag("cursor_flag") == "1"; }
    bool Ended() const { return Screen().find("EXIT=") != std::string::npos; }
    std::string RawOutput() const {
        std::ifstream file(RawPath, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }
    // munk, the one child of the pane's shell while it runs; 0 when there is none.
    pid_t MunkProcess() const {
        std::string shell = Flag("pane_pid");
        std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
        pid_t child = 0;
        children >> child;
        return child;
    }
};

struct VirtualScreen {
    pid_t Server = -1;
    std::string Display;  // ":n", empty when the server did not start

    // size as Xvfb takes it, e.g. "1280x1024x24"
    explicit VirtualScreen(const std::string& size) {
        int ready[2];
        if (pipe(ready) != 0) return;
        // Xvfb picks a free display number itself and writes it to descriptor 3.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ready[0]);  // before it could be 3
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string screen = size;
        // By default the server resets whenever its last client leaves, and refuses
        // connections while it does: the tests' own short clients would leave munk a moment
        // without a server.
        const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen",  "0",
                              screen.c_str(), "-nolisten",  "tcp", "-noreset", nullptr};
        if (posix_spawnp(&Server, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) !=
            0)
            Server = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        std::string number;
        struct pollfd wait = {ready[0], POLLIN, 0};
        char c;
        while (Server > 0 && poll(&wait, 1, 30000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (number.empty()) return;
        Display = ":" + number;
        // The server names its display before every client can connect; wait until one can.
        for (int tries = 0; tries < 300 && X("xdotool getdisplaygeometry").empty(); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~VirtualScreen() {
        if (Server <= 0) return;
        kill(Server, SIGTERM);
        waitpid(Server, nullptr, 0);
    }

    // Every X client of the tests ends within XCommandSeconds, whatever the server or the
    // window it names does (import, for one, waits for a click on a window that has gone).
    static constexpr int XCommandSeconds = 10;

    CommandResult RunX(const std::string& command) const {
        return RunCommand("DISPLAY=" + Display + " timeout -k 2 " +
                          std::to_string(XCommandSeconds) + " " + command);
    }
    std::string X(const std::string& command) const { return RunX(command).Output; }
};
