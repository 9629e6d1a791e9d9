// Writes a run of records of a simulated buoy into a data directory, laid out
// as the logger lays it out, without running the logger: data for trying the
// data tools, for their tests and their benchmarks.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "SampleRecords.h"
#include "SystemError.h"
#include "ToolOptions.h"

int main(int argc, char** argv) {
    ToolOptions tool("sample_run", "Writes a run of simulated buoy records into DATADIR/R00000.");
    uint64_t records = 1000, perFile = 3600, holeAt = 0, noReplyEvery = 0;
    double rate = 100, hole = 0, start = 1767268800;  // 2026-01-01T12:00:00Z
    std::string directory;
    tool.Whole("--records", records, 1, 1000000000, "records to write");
    tool.Real("--rate", rate, 0.1, 10000, "samples per second");
    tool.Whole("--file-records", perFile, 1, 100000000, "records per data file");
    tool.Real("--start", start, 0, 2147483647, "time of the first record, seconds since 1970");
    tool.Whole("--hole-at", holeAt, 0, 1000000000, "before this record, a hole in time (with --hole)");
    tool.Real("--hole", hole, 0, 1e6, "length of the hole, s");
    tool.Whole("--no-reply-every", noReplyEvery, 0, 1000000000, "every Nth sample without a PTO box reply");
    tool.Text("directory", directory, "data directory (made if missing)").Required();
    const int status = tool.Parse(argc, argv);
    if (status >= 0) return status;

    const std::string run = directory + "/R00000";
    for (const std::string& d : {directory, run}) {
        // EEXIST is accepted so an existing directory is reused; data files with the same names
        // are truncated below.
        if (::mkdir(d.c_str(), 0755) != 0 && errno != EEXIST) {
            std::cerr << "sample_run: cannot make " << d << ": " << SystemErrorText(errno) << '\n';
            return 1;
        }
    }
    // The run number written here matches the R00000 directory; a failure to write this file is
    // not checked.
    std::ofstream(directory + "/.Log_cur_run") << "0";
    const BuoyParameters parameters;
    SampleRecords sample(SeaState(), parameters, rate, TimeStamp(start));
    std::ofstream out;
    for (uint64_t k = 0; k < records; ++k) {
        // A new file starts every perFile records. With 1000 records and --file-records 400, the
        // files are D000000, D000001 and D000002, holding 400, 400 and 200 records. Every name
        // carries the same date and time suffix, whatever --start is.
        if (k % perFile == 0) {
            char name[64];
            (void)std::snprintf(name, sizeof name, "/D%06llu_260101_120000", static_cast<unsigned long long>(k / perFile));
            out.close();
            out.open(run + name, std::ios::binary | std::ios::trunc);
        }
        // The k != 0 test means --hole-at 0 gives no hole at all.
        if (hole > 0 && k == holeAt && k != 0) sample.Skip(hole);
        // With --no-reply-every 3, records 2, 5, 8 and so on (every third) lack a reply.
        if (noReplyEvery != 0 && k % noReplyEvery == noReplyEvery - 1) sample.WithoutPtoReply();
        const LogEntryRep record = sample.Next();
        out.write(reinterpret_cast<const char*>(&record), sizeof record);
    }
    // The stream is checked after the close, so a failed final flush of the last file is reported.
    out.close();
    if (!out) {
        std::cerr << "sample_run: cannot write " << run << '\n';
        return 1;
    }
    return 0;
}
