/*
 * Computes half-hourly variance density spectra of a simulated sea's surface elevation and writes
 * them to a netCDF file. The constructor fixes the band centres and a table holding one period of
 * cosines and sines. Measure samples the sea over each whole window between two epochs and passes
 * the record to spectrum, which appends one row of band densities. Repeated Measure calls append
 * to the same lists, and Write puts all rows into one file in call order, or throws when the build
 * has no netCDF.
 */
#include "WaveBuoy.h"

#include <cmath>
#include <stdexcept>

#ifdef LOGGER_WITH_NETCDF
#include <netcdf.h>
#endif

namespace {

const double Pi = 3.14159265358979323846;
// Samples in one window: 2.56 Hz × 1800 s = 4608.
const size_t Samples = static_cast<size_t>(std::lround(WaveBuoy::SampleRate * WaveBuoy::Window));
// Bands 0.005 Hz wide from 0.025 Hz to 1 Hz: fine enough that a single
// wave's period reads within a percent or two from the band centres.
const double FirstBand = 0.025, BandWidth = 0.005;
// 196 bands put the last centre at 0.025 + 195 × 0.005 = 1.0 Hz.
const int Bands = 196;

}  // namespace

WaveBuoy::WaveBuoy() {
    for (int k = 0; k < Bands; ++k) {
        _frequency.push_back(FirstBand + k * BandWidth);
        _bandwidth.push_back(BandWidth);
    }
    // The DFT below reads these tables at index (j·k) mod Samples, so its inner loop makes no
    // trigonometric calls.
    _cos.resize(Samples);
    _sin.resize(Samples);
    for (size_t j = 0; j < Samples; ++j) {
        _cos[j] = std::cos(2 * Pi * static_cast<double>(j) / static_cast<double>(Samples));
        _sin[j] = std::sin(2 * Pi * static_cast<double>(j) / static_cast<double>(Samples));
    }
}

void WaveBuoy::Measure(const Sea& sea, double origin, double from, double to) {
    // Windows start at or after `from` (ceil), and `last` is exclusive, so only windows that end
    // by `to` count. The 1e-9 keeps a `to` that lands a hair under a boundary from losing that
    // window. For example, from=0 and to=3600 give windows 0 and 1.
    const int64_t first = static_cast<int64_t>(std::ceil(from / Window));
    const int64_t last = static_cast<int64_t>(std::floor((to + 1e-9) / Window));  // windows end by here
    std::vector<double> elevation(Samples);
    for (int64_t window = first; window < last; ++window) {
        const double start = static_cast<double>(window) * Window;
        for (size_t j = 0; j < Samples; ++j)
            elevation[j] = sea.At(start - origin + static_cast<double>(j) / SampleRate).elevation;
        _starts.push_back(static_cast<int64_t>(start));
        _density.push_back(spectrum(elevation));
    }
}

// The periodogram of the whole record, one-sided, averaged over the lines
// inside each band. No taper: the lines then sum to the record's variance
// exactly, which a taper would weight towards the record's middle.
std::vector<double> WaveBuoy::spectrum(const std::vector<double>& elevation) const {
    double mean = 0;
    for (double x : elevation) mean += x;
    mean /= static_cast<double>(Samples);
    std::vector<double> x(Samples);
    for (size_t j = 0; j < Samples; ++j) x[j] = elevation[j] - mean;
    const double power = static_cast<double>(Samples);
    const double lineSpacing = 1.0 / Window;
    std::vector<double> sum(Bands, 0.0);
    std::vector<int> lines(Bands, 0);
    // Highest line index: the upper edge of the last band, 1.0025 Hz × 1800 s, gives 1804. The `k
    // < Samples/2` test keeps lines below the 1.28 Hz Nyquist frequency.
    const size_t last = static_cast<size_t>((_frequency.back() + BandWidth / 2) / lineSpacing);
    for (size_t k = 1; k <= last && k < Samples / 2; ++k) {
        const double f = static_cast<double>(k) * lineSpacing;
        const int band = static_cast<int>(std::floor((f - (FirstBand - BandWidth / 2)) / BandWidth));
        if (band < 0 || band >= Bands) continue;
        double re = 0, im = 0;
        size_t phase = 0;
        // Direct DFT of one line. `phase` steps by k modulo Samples, so `_cos[phase]` is
        // cos(2πjk/N) without a multiply or a call.
        for (size_t j = 0; j < Samples; ++j) {
            re += x[j] * _cos[phase];
            im -= x[j] * _sin[phase];
            phase += k;
            if (phase >= Samples) phase -= Samples;
        }
        // One-sided density 2|X|²/(fs·N). Summed over the positive lines and times the line
        // spacing fs/N, it gives Σ|X|²/N² over every nonzero line, which by Parseval is the
        // variance of the record.
        sum[static_cast<size_t>(band)] += 2 * (re * re + im * im) / (SampleRate * power);
        ++lines[static_cast<size_t>(band)];
    }
    std::vector<double> density(Bands, 0.0);
    // A band that received no line keeps density 0 rather than dividing by zero.
    for (int b = 0; b < Bands; ++b)
        if (lines[static_cast<size_t>(b)] > 0)
            density[static_cast<size_t>(b)] = sum[static_cast<size_t>(b)] / lines[static_cast<size_t>(b)];
    return density;
}

#ifdef LOGGER_WITH_NETCDF

namespace {

void check(int status, const std::string& path) {
    if (status != NC_NOERR) throw std::runtime_error("cannot write " + path + ": " + nc_strerror(status));
}

void text(int file, int variable, const char* name, const std::string& value, const std::string& path) {
    check(nc_put_att_text(file, variable, name, value.size(), value.c_str()), path);
}

}  // namespace

void WaveBuoy::Write(const std::string& path) const {
    int file = 0;
    // NC_CLOBBER overwrites any file already at the path; NC_NETCDF4 selects the HDF5-based
    // format.
    check(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &file), path);
    // On any failure after the create, the file is closed before rethrowing. The close's own
    // status is ignored there, so the first error is the one reported.
    try {
        int timeDim = 0, freqDim = 0, time = 0, freq = 0, width = 0, density = 0;
        check(nc_def_dim(file, "waveTime", _starts.size(), &timeDim), path);
        check(nc_def_dim(file, "waveFrequency", _frequency.size(), &freqDim), path);
        check(nc_def_var(file, "waveTime", NC_INT, 1, &timeDim, &time), path);
        check(nc_def_var(file, "waveFrequency", NC_FLOAT, 1, &freqDim, &freq), path);
        check(nc_def_var(file, "waveBandwidth", NC_FLOAT, 1, &freqDim, &width), path);
        const int dims[2] = {timeDim, freqDim};
        check(nc_def_var(file, "waveEnergyDensity", NC_FLOAT, 2, dims, &density), path);
        text(file, NC_GLOBAL, "Conventions", "CF-1.6", path);
        text(file, NC_GLOBAL, "title", "simulated wave buoy beside the device: half-hourly spectra", path);
        text(file, time, "standard_name", "time", path);
        text(file, time, "units", "seconds since 1970-01-01 00:00:00 UTC", path);
        text(file, time, "long_name", "start of the sampling window", path);
        text(file, freq, "units", "hertz", path);
        text(file, freq, "long_name", "band centre frequency", path);
        text(file, width, "units", "hertz", path);
        text(file, width, "long_name", "bandwidth", path);
        text(file, density, "standard_name", "sea_surface_wave_variance_spectral_density", path);
        text(file, density, "units", "meter^2 second", path);
        text(file, density, "long_name", "band energy density", path);
        check(nc_enddef(file), path);
        // The variables are declared NC_INT and NC_FLOAT, so the start times narrow to int and the
        // densities and frequencies to float before they are put.
        std::vector<int> starts(_starts.begin(), _starts.end());
        std::vector<float> f(_frequency.begin(), _frequency.end()), w(_bandwidth.begin(), _bandwidth.end());
        std::vector<float> values;
        // Rows are flattened time-major, matching the {waveTime, waveFrequency} order of the
        // density's dimensions.
        for (const auto& row : _density) values.insert(values.end(), row.begin(), row.end());
        // With no windows measured, the time dimension has length 0 and there is no data to put.
        if (!starts.empty()) check(nc_put_var_int(file, time, starts.data()), path);
        check(nc_put_var_float(file, freq, f.data()), path);
        check(nc_put_var_float(file, width, w.data()), path);
        if (!values.empty()) check(nc_put_var_float(file, density, values.data()), path);
    } catch (...) {
        nc_close(file);
        throw;
    }
    // The close is checked outside the try so that a failure while finishing the file is still
    // reported.
    check(nc_close(file), path);
}

#else

// Measure and the spectra still work in this build; only writing the file throws.
void WaveBuoy::Write(const std::string& path) const {
    throw std::runtime_error("cannot write " + path + ": this build has no netCDF library");
}

#endif
