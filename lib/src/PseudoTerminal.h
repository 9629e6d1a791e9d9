#ifndef LOGGER_PSEUDOTERMINAL_H
#define LOGGER_PSEUDOTERMINAL_H

#include <string>

// A pseudo-terminal standing in for a serial line: a simulator writes the
// device's bytes to the master end, the logger opens the slave end. The
// slave is held open here in raw mode, so the line neither hangs up between
// readers nor echoes or translates what the device sends.
class PseudoTerminal {
public:
    // Throws std::runtime_error with the system's error text.
    PseudoTerminal();
    // Removes the link if it still points at this slave, then closes both ends.
    ~PseudoTerminal();

    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Makes the slave reachable under path as well, as a symbolic link; an
    // existing file there is left alone and reported.
    void LinkAs(const std::string& path);

    int Master() const { return _master; }
    int Slave() const { return _slave; }
    const std::string& SlavePath() const { return _slavePath; }
    // Bytes sent by the device that no reader has taken yet.
    int Unread() const;

private:
    int _master;
    int _slave;
    std::string _slavePath;
    std::string _linkPath;
};

#endif
