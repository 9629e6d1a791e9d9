#ifndef TOOLS_PACKER_H
#define TOOLS_PACKER_H

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Packs every closed data file of a data directory with zstd, outside the
// logger's process, and keeps each run's manifest of its packed files.
// The file being written is never touched: in the run named by
// ".Log_cur_run" only files numbered below the one ".Log_cur_file" names are
// closed while the marker ".Log_active" is there (newer runs and files are
// left alone; they may have come after those were read).
//
// Each file goes: "….zst.new" written and synced, read back and compared
// with the raw file, renamed to "….zst", directory synced; the run's
// manifest gets its line; then the raw file is removed. Wherever a pack is
// stopped, the raw file or a whole verified packed file or both are there,
// and the next pack finishes the work: a left "….zst.new" is removed, a
// packed twin is checked against its raw file again before the raw file
// goes, a packed file without its manifest line gets one.
class Packer {
public:
    // The zstd level, chosen by measurement on generated records (see the
    // documentation of packing): the records' noise leaves little for
    // higher levels (level 9 packs 4 % smaller at twice the CPU time), and
    // a day must pack well within the buoy's CPU budget.
    static const int DefaultLevel = 1;

    struct Totals {
        uint64_t files = 0, rawBytes = 0, packedBytes = 0, failures = 0;
    };

    Packer(std::string datadir, int level, std::ostream& out);

    // Packs every run; returns what it did. A file that cannot be packed is
    // named and left raw; the others go on. Throws std::runtime_error when
    // the data directory cannot be read.
    Totals Pack();

    // Removes the oldest packed runs whose every file the shore confirmed
    // with the manifest's digest, oldest file first, one line each, until
    // keepFreePercent of the file system is free. Returns the files removed.
    uint64_t Retain(double keepFreePercent);

    // Free share of the data directory's file system, in percent.
    static double FreePercent(const std::string& directory);

private:
    struct Closed {
        bool all = true;       // every data file of the run is closed
        uint64_t below = 0;    // else: files numbered below this are
    };
    void readState();
    std::vector<std::pair<uint64_t, std::string>> runs() const;
    std::optional<Closed> closedIn(uint64_t run, uint64_t highestRun) const;
    void packRun(const std::string& run, const Closed& closed, Totals& totals);

    const std::string _datadir;
    const int _level;
    std::ostream& _out;
    // Read once per pack, before the runs are listed.
    std::optional<uint64_t> _currentRun;
    std::optional<uint64_t> _currentFile;
    bool _active = false;
};

#endif
