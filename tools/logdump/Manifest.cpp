/*
 * Reads and writes sha256sum-format lists as a map from name to lowercase hex digest, and gets
 * digests by running /usr/bin/sha256sum through Filter::Output. Write builds the whole text,
 * writes it to "<path>.new", syncs it, renames it over the path and syncs the holding directory. A
 * crash therefore leaves either the old list or the new one. Write emits two-blank text-mode
 * lines, which Read accepts back.
 */
#include "Manifest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "Filter.h"
#include "SystemError.h"

const char* const Manifest::FileName = "MANIFEST.sha256";
const char* const Manifest::ConfirmationName = "CONFIRMED.sha256";

namespace {

const size_t DigestLength = 64;

// Only lowercase digits pass, so a line whose digest is written in uppercase is skipped by Read.
bool isDigest(const std::string& text) {
    if (text.size() != DigestLength) return false;
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) return false;
    return true;
}

// Loops over short writes and retries writes interrupted by a signal.
void writeAll(int fd, const std::string& bytes, const std::string& path) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("cannot write " + path + ": " + SystemErrorText(errno));
        done += static_cast<size_t>(n);
    }
}

}  // namespace

Manifest::Entries Manifest::Read(const std::string& path) {
    Entries entries;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // sha256sum marks binary mode with '*' in place of the second blank.
        if (line.size() < DigestLength + 3 || line[DigestLength] != ' ') continue;
        const char mode = line[DigestLength + 1];
        if (mode != ' ' && mode != '*') continue;
        const std::string digest = line.substr(0, DigestLength);
        // A name listed twice keeps its last digest. A file that cannot be opened ends the loop at
        // once, giving an empty map.
        if (isDigest(digest)) entries[line.substr(DigestLength + 2)] = digest;
    }
    return entries;
}

void Manifest::Write(const std::string& path, const Entries& entries) {
    std::string text;
    for (const auto& [name, digest] : entries) text += digest + "  " + name + "\n";
    const std::string temporary = path + ".new";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + temporary + ": " + SystemErrorText(errno));
    try {
        writeAll(fd, text, temporary);
        // The data is synced before the rename, so the name never points at a file whose contents
        // are still unwritten.
        if (fsync(fd) != 0) throw std::runtime_error("cannot sync " + temporary + ": " + SystemErrorText(errno));
    } catch (...) {
        close(fd);
        throw;
    }
    close(fd);
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot rename " + temporary + ": " + SystemErrorText(errno));
    // "run/MANIFEST.sha256" gives "run", and a bare name gives ".".
    const size_t slash = path.find_last_of('/');
    SyncDirectory(slash == std::string::npos ? "." : path.substr(0, slash));
}

std::string Manifest::Sha256(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot read " + path + ": " + SystemErrorText(errno));
    std::string out;
    try {
        // The file reaches sha256sum as standard input, so its output starts with the digest
        // followed by " *-". Only the first 64 characters are kept.
        out = Filter::Output({"/usr/bin/sha256sum", "-b"}, fd);
    } catch (...) {
        close(fd);
        throw;
    }
    close(fd);
    std::string digest = out.substr(0, DigestLength);
    if (!isDigest(digest)) throw std::runtime_error("sha256sum gave no digest for " + path);
    return digest;
}

void Manifest::SyncDirectory(const std::string& directory) {
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + directory + ": " + SystemErrorText(errno));
    const int result = fsync(fd);
    // errno is saved before close, which could overwrite it.
    const int error = errno;
    close(fd);
    if (result != 0) throw std::runtime_error("cannot sync " + directory + ": " + SystemErrorText(error));
}
