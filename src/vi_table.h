#ifndef LOGGER_VI_TABLE_H
#define LOGGER_VI_TABLE_H

#include <cstddef>

// One point of a load profile: rectified voltage (V) to load current (A).
struct VoltageToCurrentMap {
    double x;
    double y;
};

const size_t VoltageToCurrentRows = 12;

// The PTO load profile. A row whose voltage is 0.0 ends the table, which is
// why the first point sits at 0.01 V rather than at 0.
extern const VoltageToCurrentMap vitable[VoltageToCurrentRows];

// Piecewise-linear look-up in a table ended by a 0.0 voltage.
class VI_Table {
public:
    // Outside every interval of the table (NaN included) the answer is the
    // first row's current when col_a lies above it, else 0.0.
    double Interpolate(const VoltageToCurrentMap* table, double col_a) const;
};

#endif
