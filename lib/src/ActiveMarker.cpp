#include "ActiveMarker.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iostream>

#include "JournalPriority.h"
#include "LogFileSupport.h"

using logfile::failure;
using logfile::leadingNumber;
using logfile::writeWhole;

namespace {

// Tries at taking a marker that others are creating or removing meanwhile.
const int MarkerAttempts = 20;

// First whitespace-delimited word of an open marker, or "????" when there is
// none.
std::string markerWord(int fd) {
    char text[64];
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return "????";
    const std::string content(text, static_cast<size_t>(n));
    const size_t begin = content.find_first_not_of(" \t\n\r\v\f");
    if (begin == std::string::npos) return "????";
    return content.substr(begin, content.find_first_of(" \t\n\r\v\f", begin) - begin);
}

// The marker's first word for the refusal message, read by path without
// ever waiting on what is not a plain file.
std::string markerOwner(const std::string& active_file) {
    const int fd = ::open(active_file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "????";
    struct stat status;
    std::string word = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? markerWord(fd) : "????";
    ::close(fd);
    return word;
}

// The program a process runs, "" when it cannot be seen.
std::string programOf(const std::string& process) {
    char target[4096];
    const ssize_t n = ::readlink(("/proc/" + process + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0) return "";
    std::string path(target, static_cast<size_t>(n));
    const std::string replaced = " (deleted)";  // a binary installed anew while it runs
    if (path.size() > replaced.size() && path.compare(path.size() - replaced.size(), replaced.size(), replaced) == 0)
        path.resize(path.size() - replaced.size());
    return path;
}

std::string commandNameOf(const std::string& process) {
    std::ifstream in("/proc/" + process + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// A marker written without a lock (by a logger before the lock existed)
// still counts as held while the process it names runs this program.
bool namesAnotherRunningLogger(const std::string& word) {
    uint64_t id = 0;
    if (word.find_first_not_of("0123456789") != std::string::npos || !leadingNumber(word, 0, id) || id == 0 ||
        id > 2147483647u)
        return false;
    const pid_t process = static_cast<pid_t>(id);
    if (process == ::getpid()) return false;  // an id reused after a restart
    if (::kill(process, 0) != 0 && errno != EPERM) return false;
    const std::string program = programOf(word);
    if (!program.empty()) return program == programOf("self");
    // Another user's process: its command name is all that can be seen.
    const std::string name = commandNameOf(word);
    return !name.empty() && name == commandNameOf("self");
}

// Another logger holds the marker or runs: the one refusal that names it.
[[noreturn]] void refuse(const std::string& datadir, const std::string& active_file, const std::string& word) {
    std::cout << "Log: another Log instance (process " << word << ") appears to be using '" << datadir
              << "' to save data." << std::flush;
    throw failure("Log: try_opening_active_file: can't create", active_file, EEXIST);
}

// The marker cannot be had for a reason of its own, not another logger.
[[noreturn]] void markerUnusable(const std::string& what, const std::string& active_file, int errorNumber) {
    throw failure("Log: try_opening_active_file: " + what, active_file, errorNumber);
}

// Puts this process's id into the marker open on fd; on failure removes the
// marker, so no id-less marker is left behind, and throws.
void writeProcessId(int fd, const std::string& active_file) {
    const std::string processId = std::to_string(::getpid()) + "\n";
    size_t written = 0;
    int error = ::ftruncate(fd, 0) == 0 ? 0 : errno;
    if (error == 0) error = writeWhole(fd, processId.data(), processId.size(), 0, written);
    if (error == 0) return;
    (void)::unlink(active_file.c_str());
    ::close(fd);
    throw failure("Log: try_opening_active_file: bad write to", active_file, error);
}

}  // namespace

int try_opening_active_file(const std::string& datadir, const std::string& active_file) {
    for (int attempt = 0; attempt < MarkerAttempts; ++attempt) {
        const int created = ::open(active_file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (created >= 0) {
            // Nobody else knows this file yet, so the lock is free.
            (void)::flock(created, LOCK_EX | LOCK_NB);
            writeProcessId(created, active_file);
            return created;
        }
        const int createError = errno;
        // A read-only or full file system, a directory without write access:
        // no other logger is involved.
        if (createError != EEXIST) markerUnusable("can't create", active_file, createError);

        // Only a plain file can be taken over; anything else was put there
        // by hand and stays. Never waits on a FIFO.
        const int fd = ::open(active_file.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int openError = errno;
            if (openError == ENOENT) continue;  // removed meanwhile: create it anew
            markerUnusable("can't open", active_file, openError);
        }
        struct stat opened, named;
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            throw "Log: try_opening_active_file: '" + active_file + "' is not a regular file; remove it to log";
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int lockError = errno;
            const std::string word = markerWord(fd);
            ::close(fd);
            if (lockError == EWOULDBLOCK) refuse(datadir, active_file, word);
            markerUnusable("can't lock", active_file, lockError);
        }
        // The lock is ours; it counts only if the file locked is still the
        // marker, not one its writer removed after the open above.
        if (::stat(active_file.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
            named.st_ino != opened.st_ino) {
            ::close(fd);
            continue;
        }
        const std::string word = markerWord(fd);
        if (namesAnotherRunningLogger(word)) {
            ::close(fd);
            refuse(datadir, active_file, word);
        }
        writeProcessId(fd, active_file);
        Report(Priority::Notice,
               "Log: taking over the marker of process " + word + ", which is no longer running");
        return fd;
    }
    // Another writer keeps making and removing the marker.
    refuse(datadir, active_file, markerOwner(active_file));
}
