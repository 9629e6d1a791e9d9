/*
 * Points a file descriptor at a file in the object's own TempDir, keeping a dup of the old target,
 * restores it on destruction; Text reads the file back.
 */
#include "OutputCapture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace {

void flushStreams() {
    std::cout.flush();
    std::cerr.flush();
    (void)std::fflush(nullptr);
}

}  // namespace

OutputCapture::OutputCapture(int fd) : _fd(fd), _saved(-1) {
    // Flushes first, so output buffered before capture still reaches the old target.
    flushStreams();
    const int file = ::open((_dir / "captured").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) throw std::runtime_error("OutputCapture: cannot create its file");
    _saved = ::dup(_fd);
    ::dup2(file, _fd);
    ::close(file);
}

OutputCapture::~OutputCapture() {
    // Flushes first, so everything buffered during capture lands in the file.
    flushStreams();
    ::dup2(_saved, _fd);
    ::close(_saved);
}

std::string OutputCapture::Text() const {
    flushStreams();
    std::ifstream in(_dir / "captured", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
