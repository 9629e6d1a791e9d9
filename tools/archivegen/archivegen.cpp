// Archive generator: a data directory of the logger's records for a list of
// sea states and controllers, made faster than real time from the buoy
// model, with the model's truth per block beside it.

#include <chrono>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ArchiveGenerator.h"
#include "OptionNumbers.h"
#include "ToolOptions.h"

namespace {

// These three names are also the ones the truth CSV uses for the sea.
SeaKind seaKind(const std::string& name) {
    if (name == "regular") return SeaKind::Regular;
    if (name == "pm") return SeaKind::PiersonMoskowitz;
    if (name == "jonswap") return SeaKind::Jonswap;
    throw std::invalid_argument("unknown sea '" + name + "' (regular, pm or jonswap)");
}

// The numbers are the values ArchiveSegment::controller takes: 1, 2 or 3.
uint32_t controllerKind(const std::string& name) {
    if (name == "resistive") return 1;
    if (name == "scheduled") return 2;
    if (name == "latching") return 3;
    throw std::invalid_argument("unknown controller '" + name + "' (resistive, scheduled or latching)");
}

// KIND,HEIGHT,PERIOD,CONTROLLER,DURATION
ArchiveSegment segment(const std::string& text, const SeaState& defaults, uint32_t index) {
    // The text is split at commas; a trailing comma adds no empty part, so
    // "regular,1,8,resistive,60," still has five.
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) parts.push_back(part);
    if (parts.size() != 5)
        throw std::invalid_argument("segment '" + text + "' is not KIND,HEIGHT,PERIOD,CONTROLLER,DURATION");
    ArchiveSegment s;
    s.sea = defaults;
    s.sea.kind = seaKind(parts[0]);
    // The allowed ranges are height 0 to 30 m, period 1 to 30 s and duration 0.01 to 1e8 s.
    s.sea.height = RealOption(parts[1], 0, 30);
    s.sea.period = RealOption(parts[2], 1, 30);
    // Every segment its own sea, the same on every run.
    s.sea.seed = defaults.seed + index;
    s.controller = controllerKind(parts[3]);
    s.duration = RealOption(parts[4], 0.01, 1e8);
    return s;
}

// Returns the process exit status: 0 on success, 2 for a malformed segment, 1 when generation
// fails, or whatever Parse returns.
int run(int argc, char** argv) {
    ToolOptions options("archivegen",
                        "Writes a data directory of the logger's records for a list of sea states and controllers, "
                        "faster than real time, with the model's truth per block in DIR/truth.csv and a wave buoy's "
                        "spectra of the same sea in DIR/wave-buoy/spectra.nc.");
    ArchiveSettings settings;
    SeaState defaults;
    std::vector<std::string> segments;
    uint32_t fileSize = settings.fileSize;
    options.Text("directory", settings.directory, "Data directory to write (created if missing)").Required();
    options.Texts("--segment", segments,
                   "KIND,HEIGHT,PERIOD,CONTROLLER,DURATION: sea regular, pm or jonswap; wave height or Hs in m; "
                   "period or Tp in s; controller resistive, scheduled or latching; seconds. Repeat for more; "
                   "each segment is a run of its own")
        .Required();
    options.Whole("--start", settings.startEpoch, 0, 2147000000, "Time of the first record, s since 1970");
    options.Real("--pause", settings.pause, 0, 1e8, "Seconds without records between segments");
    options.Real("--block", settings.block, 1, 1e6, "Seconds of a truth block");
    options.Whole("--file-size", fileSize, 280, 4294967295ULL, "Bytes of a data file at most");
    options.Whole("--rate", settings.recordRate, 1, 1000, "Records per second");
    options.Real("--gamma", defaults.gamma, 1, 20, "JONSWAP peak enhancement factor");
    options.Whole("--components", defaults.components, 1, 100000, "Wave components of an irregular sea");
    options.Whole("--seed", defaults.seed, 0, 4000000000ULL, "Seed of the first segment's sea; each next one adds 1");
    options.Real("--ramp", defaults.rampDuration, 0, 3600, "Seconds over which each segment's sea builds up");
    std::string truth;
    options.Text("--truth", truth, "Truth CSV file (default DIR/truth.csv)");
    std::string waves;
    options.Text("--waves", waves,
                   "The wave buoy's half-hourly spectra, CF netCDF (default DIR/wave-buoy/spectra.nc)");
    // A negative status means parsing succeeded and the program goes on; any other value is the
    // exit status Parse chose.
    const int status = options.Parse(argc, argv);
    if (status >= 0) return status;

    try {
        // Segments are built only after every option is parsed, so --seed, --gamma, --components
        // and --ramp reach each segment's sea wherever they appear on the command line.
        for (size_t k = 0; k < segments.size(); ++k)
            settings.segments.push_back(segment(segments[k], defaults, static_cast<uint32_t>(k)));
    } catch (const std::invalid_argument& e) {
        // Exit status 2 marks a usage error, distinct from the 1 returned when generation itself
        // fails.
        std::cerr << "archivegen: --segment: " << e.what() << "\nRun 'archivegen --help' for the options.\n";
        return 2;
    }
    settings.fileSize = fileSize;
    // The truth and spectra files default to paths beneath the data directory.
    settings.truthFile = truth.empty() ? settings.directory + "/truth.csv" : truth;
    settings.waveFile = waves.empty() ? settings.directory + "/wave-buoy/spectra.nc" : waves;

    // The wall clock covers generation only, not option parsing.
    const auto start = std::chrono::steady_clock::now();
    try {
        const ArchiveSummary s = GenerateArchive(settings, std::cout);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The speed-up guards against a zero wall time rather than dividing by it.
        std::cout << "archivegen: " << s.records << " records in " << s.runs << " runs, " << s.modelSeconds
                  << " s of sea in " << wall << " s (" << (wall > 0 ? s.modelSeconds / wall : 0.0)
                  << " x real time); truth of " << s.truthBlocks << " blocks in " << settings.truthFile << "; "
                  << s.waveSpectra << " wave buoy spectra in " << settings.waveFile << std::endl;
        return 0;
    } catch (const std::string& e) {
        std::cerr << "archivegen: " << e << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "archivegen: " << e.what() << std::endl;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Setting up the command line can fail too (out of memory); say so
    // rather than end without a word.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "archivegen: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "archivegen: unexpected failure" << std::endl;
    }
    return 1;
}
