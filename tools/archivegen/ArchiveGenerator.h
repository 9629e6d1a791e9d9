#ifndef TOOLS_ARCHIVEGENERATOR_H
#define TOOLS_ARCHIVEGENERATOR_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "BuoyParameters.h"

// Writes a data directory as the logger would have written it at sea, in a
// fraction of the time: the buoy model runs against the logger's own
// controllers, the simulated instruments' readings go through the logger's
// own scaling into its 280-byte records, and the records go through Log into
// runs and data files. Each segment (a sea state, a controller, a duration)
// is a run of its own. Beside the records a CSV file holds the model's truth
// per block, for checking what the shore analysis makes of the records, and
// a wave buoy moored beside the device reports the same sea's spectra.
struct ArchiveSegment {
    SeaState sea;
    uint32_t controller = 1;  // Controller::WhichController's answer: 1, 2 or 3
    double duration = 0;      // s
};

struct ArchiveSettings {
    std::string directory;
    std::vector<ArchiveSegment> segments;
    int64_t startEpoch = 1767225600;  // s since 1970 of the first record: 2026-01-01T00:00:00Z
    double pause = 0;                 // s without records between segments, as while the logger is paused
    double block = 1800;              // s of each truth block, aligned to multiples since 1970
    uint32_t fileSize = 10000000;     // bytes of a data file at most
    uint32_t recordRate = 100;        // records per second, as the NAV440 sends them
    uint32_t stepsPerRecord = 2;      // model steps between two records
    std::string truthFile;            // the truth's CSV file
    std::string waveFile;             // the wave buoy's spectra (netCDF), none if empty
};

struct ArchiveSummary {
    uint64_t records = 0;
    double modelSeconds = 0;
    uint32_t runs = 0;
    uint32_t truthBlocks = 0;
    uint32_t waveSpectra = 0;
};

// Throws std::runtime_error, or Log's std::string, when it cannot write.
ArchiveSummary GenerateArchive(const ArchiveSettings& settings, std::ostream& progress);

#endif
