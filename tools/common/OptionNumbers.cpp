/*
 * Parses option text with the C library readers and turns leftover characters, overflow or an
 * out-of-bounds value into std::invalid_argument naming the text.
 */
#include "OptionNumbers.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

uint64_t WholeOption(const std::string& text, uint64_t minimum, uint64_t maximum) {
    // Digits only: the library's reader would also take blanks and signs.
    if (text.find_first_not_of("0123456789") != std::string::npos)
        throw std::invalid_argument("not a valid number: " + text);
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // Empty text passes the digit scan, so text.empty() rejects it here; errno is set to ERANGE
    // for values beyond unsigned long long.
    if (errno != 0 || text.empty() || *end != '\0' || text[0] == '-' || value < minimum || value > maximum)
        throw std::invalid_argument("not a valid number: " + text);
    return value;
}

double RealOption(const std::string& text, double minimum, double maximum) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // The negated comparisons also reject NaN, which fails every comparison.
    if (errno != 0 || text.empty() || *end != '\0' || !(value >= minimum) || !(value <= maximum))
        throw std::invalid_argument("not a valid number: " + text);
    return value;
}
