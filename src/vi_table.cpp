#include "vi_table.h"

const VoltageToCurrentMap vitable[VoltageToCurrentRows] = {
    {0.01, 0.0},   {68.0, 6.1},   {128.0, 11.3},  {175.0, 15.5}, {205.0, 16.5}, {285.0, 17.0},
    {350.0, 17.5}, {500.0, 20.0}, {1000.0, 25.0}, {0.0, 0.0},    {0.0, 0.0},    {0.0, 0.0},
};

double VI_Table::Interpolate(const VoltageToCurrentMap* table, double col_a) const {
    for (size_t i = 0; table[i].x != 0.0; ++i) {
        const VoltageToCurrentMap& low = table[i];
        const VoltageToCurrentMap& high = table[i + 1];
        // The first interval that holds col_a wins; at a shared end point
        // both neighbours give the same current.
        if (high.x >= col_a && col_a >= low.x) return low.y + (col_a - low.x) * (high.y - low.y) / (high.x - low.x);
    }
    return col_a > table[0].y ? table[0].y : 0.0;
}
