/*
 * Runs a child by fork and execve, with stdin from /dev/null and stdout and stderr sent to files
 * in its private directory. The parent learns of the child's end by polling waitpid without
 * blocking, and caches the result in _status, where -1 means not yet reaped. Wait, Signal,
 * WaitForOutput and the destructor all go through Running(), so the child is reaped only once and
 * its status is kept. Run chains start, wait and output capture.
 */
#include "Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The child's environment: this one, with thread-leak reports of the thread
// sanitizer turned off. The logger ends itself at once, with workers still
// running, when it cannot go on; a thread left unjoined then is by design.
std::vector<std::string> childEnvironment() {
    std::vector<std::string> variables;
    // This value is used when the parent has no TSAN_OPTIONS. An existing setting is kept and
    // extended: "TSAN_OPTIONS=halt_on_error=1" becomes "TSAN_OPTIONS=halt_on_error=1
    // report_thread_leaks=0".
    std::string sanitizerOptions = "TSAN_OPTIONS=report_thread_leaks=0";
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text(*variable);
        if (text.rfind("TSAN_OPTIONS=", 0) == 0)
            sanitizerOptions = text + " report_thread_leaks=0";
        else
            variables.push_back(text);
    }
    variables.push_back(sanitizerOptions);
    return variables;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

Process::Process(const std::vector<std::string>& argv) : _pid(-1), _status(-1) {
    const std::string outPath = _dir / "stdout", errPath = _dir / "stderr";
    // Both arrays are built before fork, so the child only opens files, duplicates descriptors and
    // calls exec. Both end in the null pointer that execve requires.
    std::vector<char*> args;
    // exec takes char* const[] but writes through none of them.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::vector<std::string> environment = childEnvironment();
    std::vector<char*> variables;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
    for (const std::string& v : environment) variables.push_back(const_cast<char*>(v.c_str()));
    variables.push_back(nullptr);
    _pid = fork();
    if (_pid < 0) throw std::runtime_error("fork failed");
    if (_pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int none = open("/dev/null", O_RDONLY);
        dup2(none, 0);
        dup2(out, 1);
        dup2(err, 2);
        // args[0] must be a path, because execve does not search PATH. If exec fails, _exit(127)
        // ends the child without running destructors of the objects copied from the parent.
        execve(args[0], args.data(), variables.data());
        _exit(127);
    }
}

Process::~Process() {
    if (Running()) {
        kill(_pid, SIGKILL);
        Wait(10);
    }
}

bool Process::Running() {
    if (_status != -1) return false;
    int status = 0;
    const pid_t r = waitpid(_pid, &status, WNOHANG);
    if (r == 0) return true;
    // A child killed by signal 9 gives 128 + 9 = 137; a normal exit gives its exit code.
    _status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

int Process::Wait(double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (Running()) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return _status;
}

void Process::Signal(int signalNumber) {
    if (Running()) kill(_pid, signalNumber);
}

std::string Process::Stdout() const { return readFile(_dir / "stdout"); }

std::string Process::Stderr() const { return readFile(_dir / "stderr"); }

bool Process::WaitForOutput(const std::string& text, double timeoutSeconds, bool fromStderr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        // Liveness is taken before the output is read, so text written just before the child exits
        // is still found on the final pass.
        const bool alive = Running();
        if ((fromStderr ? Stderr() : Stdout()).find(text) != std::string::npos) return true;
        if (!alive || std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int Process::Run(const std::vector<std::string>& argv, double timeoutSeconds, std::string* out, std::string* err) {
    Process child(argv);
    const int status = child.Wait(timeoutSeconds);
    if (out) *out = child.Stdout();
    if (err) *err = child.Stderr();
    return status;
}
