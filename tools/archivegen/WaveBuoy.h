#ifndef TOOLS_WAVEBUOY_H
#define TOOLS_WAVEBUOY_H

#include <cstdint>
#include <string>
#include <vector>

#include "Sea.h"

// A wave buoy moored beside the device: it follows the surface elevation of
// the same sea and, for every half hour, writes the variance density
// spectrum of its record, as the coastal wave-buoy network does. Windows
// start at whole multiples of their length since 1970; a window the sea
// changes in (a new segment, a pause) is not reported.
class WaveBuoy {
public:
    static constexpr double SampleRate = 2.56;  // Hz of the elevation record
    static constexpr double Window = 1800;      // s of each spectrum's record

    WaveBuoy();

    // Measures every whole window inside [from, to), epoch seconds, of a sea
    // whose time 0 is at epoch seconds `origin`.
    void Measure(const Sea& sea, double origin, double from, double to);
    size_t Spectra() const { return _starts.size(); }
    // CF netCDF with waveTime, waveFrequency, waveBandwidth and
    // waveEnergyDensity; throws std::runtime_error when it cannot.
    void Write(const std::string& path) const;

    const std::vector<double>& Frequencies() const { return _frequency; }
    const std::vector<double>& Density(size_t k) const { return _density[k]; }

private:
    std::vector<double> spectrum(const std::vector<double>& elevation) const;

    std::vector<double> _frequency, _bandwidth;
    std::vector<double> _cos, _sin;  // one period of the DFT's twiddles
    std::vector<int64_t> _starts;
    std::vector<std::vector<double>> _density;
};

#endif
