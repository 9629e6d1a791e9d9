#ifndef TOOLS_CONTROLFILE_H
#define TOOLS_CONTROLFILE_H

#include <cstdint>
#include <string>

// A setting a simulator takes from a small file while it runs, so a test or
// the soak run can change it without restarting the device: the file holds
// one whole number. A missing file or one that holds no number leaves the
// setting at its start value.
class ControlFile {
public:
    // An empty path: no file, the start value always.
    ControlFile(const std::string& path, uint32_t startValue) : _path(path), _startValue(startValue) {}

    uint32_t Read() const;

private:
    std::string _path;
    uint32_t _startValue;
};

#endif
