/*
 * Runs a program through posix_spawn with its standard input and output tied to given descriptors,
 * waits for it, and turns any end other than exit status 0 into std::runtime_error. The calls
 * always go start, then finish, then judge. Into lets the child write straight into a file. Output
 * reads the child's output through a close-on-exec pipe, up to a limit. It closes its read end
 * before waiting, and it skips judging the status when the limit cut the child short.
 */
#include "Filter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "SystemError.h"

namespace {

// closeFd is closed in the child after the dup2 steps. Output passes the pipe's read end here, so
// the child holds no reader of its own output open.
pid_t start(const std::vector<std::string>& argv, int inFd, int outFd, int closeFd) {
    std::vector<std::string> owned(argv);  // exec wants writable strings
    std::vector<char*> args;
    args.reserve(owned.size() + 1);
    for (std::string& a : owned) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inFd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    if (closeFd >= 0) posix_spawn_file_actions_addclose(&actions, closeFd);
    // The child gets default signal handling back, SIGPIPE among them, so a
    // reader that stops early ends it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = -1;
    // args[0] is taken as the path itself, with no PATH search, so argv[0] must name the program
    // in full.
    const int error = posix_spawn(&child, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) throw std::runtime_error("cannot run " + argv[0] + ": " + SystemErrorText(error));
    return child;
}

// Retries a wait interrupted by a signal. Any other wait failure returns -1 in place of a status.
int finish(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

void judge(const std::vector<std::string>& argv, int status) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    throw std::runtime_error(argv[0] + " failed (status " + std::to_string(status) + ")");
}

}  // namespace

void Filter::Into(const std::vector<std::string>& argv, int inFd, int outFd) {
    judge(argv, finish(start(argv, inFd, outFd, -1)));
}

std::string Filter::Output(const std::vector<std::string>& argv, int inFd, size_t limit) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe: " + SystemErrorText(errno));
    pid_t child = -1;
    try {
        child = start(argv, inFd, ends[1], ends[0]);
    } catch (...) {
        close(ends[0]);
        close(ends[1]);
        throw;
    }
    close(ends[1]);
    std::string out;
    char buffer[65536];
    int readError = 0;
    // Stops at the limit, at end of file (n == 0) or at a read error.
    while (out.size() < limit) {
        const ssize_t n = read(ends[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readError = errno;
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    const bool early = out.size() >= limit;
    // Closing the read end before waiting matters. A child still writing then gets SIGPIPE, whose
    // default action start restored, and ends, so waitpid cannot hang on a reader stopped early.
    close(ends[0]);
    const int status = finish(child);
    // The child is reaped first, so a read error never leaves it behind. That error wins even over
    // exit status 0.
    if (readError != 0) throw std::runtime_error("cannot read from " + argv[0] + ": " + SystemErrorText(readError));
    if (early) {
        // The last read can overshoot the limit by up to 65535 bytes. With limit 100 and a first
        // read of 4096 bytes, out is trimmed from 4096 to 100.
        out.resize(limit);
        return out;
    }
    judge(argv, status);
    return out;
}
