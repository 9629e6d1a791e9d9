#ifndef LOGGER_LOG_FILE_SUPPORT_H
#define LOGGER_LOG_FILE_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

// Small pieces shared by the data files and the instance marker.
namespace logfile {

// Leading decimal digits of text as a number that fits 32 bits; false when
// there are none or too many.
bool leadingNumber(const std::string& text, size_t from, uint64_t& value);

// Writes all of data at offset; the error number on failure, else 0.
int writeWhole(int fd, const char* data, size_t size, uint64_t offset, size_t& written);

// Builds "<what> '<path>' (<system text>)"; the error number is taken by the
// caller before anything can disturb errno.
std::string failure(const std::string& what, const std::string& path, int errorNumber);

}  // namespace logfile

#endif
