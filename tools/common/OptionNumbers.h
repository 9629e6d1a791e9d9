#ifndef TOOLS_OPTIONNUMBERS_H
#define TOOLS_OPTIONNUMBERS_H

#include <cstdint>
#include <string>

// Numbers given to the options of the simulators and tools, checked in
// full: the whole text must be the number, and it must lie within the bounds
// (both included). Otherwise std::invalid_argument names the text.
uint64_t WholeOption(const std::string& text, uint64_t minimum, uint64_t maximum);
double RealOption(const std::string& text, double minimum, double maximum);

#endif
