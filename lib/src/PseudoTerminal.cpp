/*
 * Opens a master/slave pseudo-terminal pair and puts the slave in raw mode. It can also expose the
 * slave under a symbolic link, which the destructor removes only while it still points at this
 * slave.
 */
#include "PseudoTerminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "SystemError.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + SystemErrorText(errno));
}

}  // namespace

PseudoTerminal::PseudoTerminal() : _master(-1), _slave(-1) {
    _master = posix_openpt(O_RDWR | O_NOCTTY);
    if (_master < 0) fail("cannot open a pseudo-terminal");
    char name[128];
    if (grantpt(_master) != 0 || unlockpt(_master) != 0 || ptsname_r(_master, name, sizeof name) != 0) {
        // errno is saved across close, which may change it, so fail reports the original error. A
        // throwing constructor never reaches the destructor, so the ends are closed here.
        const int error = errno;
        close(_master);
        errno = error;
        fail("cannot unlock the pseudo-terminal");
    }
    _slavePath = name;
    _slave = open(name, O_RDWR | O_NOCTTY);
    termios raw;
    if (_slave < 0 || tcgetattr(_slave, &raw) != 0) {
        const int error = errno;
        if (_slave >= 0) close(_slave);
        close(_master);
        errno = error;
        fail("cannot open " + _slavePath);
    }
    cfmakeraw(&raw);
    tcsetattr(_slave, TCSANOW, &raw);
}

PseudoTerminal::~PseudoTerminal() {
    if (!_linkPath.empty()) {
        // The buffer is two bytes longer than the expected path, so a longer target comes back
        // longer and fails the comparison instead of matching after truncation.
        std::vector<char> target(_slavePath.size() + 2);
        const ssize_t n = readlink(_linkPath.c_str(), target.data(), target.size());
        if (n >= 0 && std::string(target.data(), static_cast<size_t>(n)) == _slavePath) unlink(_linkPath.c_str());
    }
    close(_slave);
    close(_master);
}

void PseudoTerminal::LinkAs(const std::string& path) {
    // _linkPath is set only after symlink succeeds, so a file that already existed at path is
    // never unlinked by the destructor.
    if (symlink(_slavePath.c_str(), path.c_str()) != 0) fail("cannot create the link " + path);
    _linkPath = path;
}

int PseudoTerminal::Unread() const {
    int queued = 0;
    // FIONREAD counts the bytes waiting on the slave; a failed query counts as 0.
    if (ioctl(_slave, FIONREAD, &queued) != 0) return 0;
    return queued;
}
