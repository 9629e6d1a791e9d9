/*
 * Decides once whether standard error is the journal's stream and, if so, puts a syslog priority
 * prefix in front of each line written there; WithPriority and Report both rely on that cached
 * answer.
 */
#include "JournalPriority.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <iostream>

namespace {

// "<device>:<inode>" in decimal, as the service manager writes it.
bool namesStandardError(const char* stream) {
    if (stream == nullptr) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long device = std::strtoull(stream, &end, 10);
    // errno is cleared first so an out-of-range number is caught; the device must end at ':' and
    // the inode at the string's end, so "5:7x" is refused.
    if (end == stream || *end != ':' || errno != 0) return false;
    const char* rest = end + 1;
    const unsigned long long inode = std::strtoull(rest, &end, 10);
    if (end == rest || *end != '\0' || errno != 0) return false;
    struct stat status;
    if (::fstat(STDERR_FILENO, &status) != 0) return false;
    return static_cast<unsigned long long>(status.st_dev) == device &&
           static_cast<unsigned long long>(status.st_ino) == inode;
}

}  // namespace

bool StandardErrorIsJournal() {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read once, before the environment could change
    static const bool journal = namesStandardError(std::getenv("JOURNAL_STREAM"));
    return journal;
}

std::string WithPriority(Priority priority, const std::string& lines) {
    if (!StandardErrorIsJournal()) return lines;
    const std::string prefix = "<" + std::to_string(static_cast<int>(priority)) + ">";
    std::string marked;
    marked.reserve(lines.size() + 2 * prefix.size());
    size_t begin = 0;
    while (begin < lines.size()) {
        size_t end = lines.find('\n', begin);
        // Each piece keeps its newline, and a last line without one still gets the prefix: Warning
        // on "a\nb" gives "<4>a\n<4>b".
        end = end == std::string::npos ? lines.size() : end + 1;
        marked += prefix;
        marked.append(lines, begin, end - begin);
        begin = end;
    }
    return marked;
}

void Report(Priority priority, const std::string& lines) { std::cerr << WithPriority(priority, lines + "\n") << std::flush; }
