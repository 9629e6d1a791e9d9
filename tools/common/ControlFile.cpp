/*
 * Rereads the file on each call; no file, no number, or a number above UINT32_MAX yields the start
 * value.
 */
#include "ControlFile.h"

#include <fstream>

uint32_t ControlFile::Read() const {
    if (_path.empty()) return _startValue;
    std::ifstream in(_path);
    uint64_t value = 0;
    if (!(in >> value) || value > UINT32_MAX) return _startValue;
    return static_cast<uint32_t>(value);
}
