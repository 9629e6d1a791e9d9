// The netCDF export against the raw data: records per second and the file's
// size against the 280 bytes a record takes in the data files, on records of
// a simulated buoy at 100 samples per second.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "NetcdfExport.h"
#include "SampleRecords.h"
#include "ToolOptions.h"

int main(int argc, char** argv) {
    long records = 1000000;
    ToolOptions command("netcdf_export_bench",
                        "The netCDF export's speed and size against the raw data files, on simulated records.");
    command.Whole("records", records, 1, 100000000, "records to export (default 1000000)");
    const int status = command.Parse(argc, argv);
    // A non-negative Parse result ends the program with that status; a negative one means go on.
    if (status >= 0) return status;
    if (!NetcdfExport::Available()) {
        (void)std::fprintf(stderr, "netcdf_export_bench: built without netCDF\n");
        return 1;
    }
    const BuoyParameters parameters;
    SampleRecords sample(SeaState(), parameters, 100.0, TimeStamp(1767268800, 0));
    std::vector<LogEntryRep> all;
    // All records are simulated before the clock starts, so the model's cost stays out of the
    // measured export.
    all.reserve(static_cast<size_t>(records));
    for (long k = 0; k < records; ++k) {
        // For k = 96, 193, 290 and so on, every 97th record goes without a PTO box reply, so the
        // export also meets records missing it.
        if (k % 97 == 96) sample.WithoutPtoReply();
        all.push_back(sample.Next());
    }

    char path[] = "/tmp/netcdf-bench-XXXXXX";
    // mkstemp creates the file under the completed name; only that name is needed, so the
    // descriptor is closed and the export opens the path itself.
    const int fd = ::mkstemp(path);
    if (fd < 0) return 1;
    ::close(fd);
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    {
        // The inner block ends the export object before the clock stops, so its destruction is
        // timed too.
        NetcdfExport file(path, {}, "netcdf_export_bench");
        for (const LogEntryRep& r : all) file.Add(r);
        file.Close();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::getrusage(RUSAGE_SELF, &after);
    const auto cpu = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
    // CPU time as well: on a shared machine the wall clock also counts the others.
    const double busy = cpu(after.ru_utime) - cpu(before.ru_utime) + cpu(after.ru_stime) - cpu(before.ru_stime);
    struct stat info {};
    ::stat(path, &info);
    ::unlink(path);
    // At 280 bytes per record, 1000000 records take 280000000 bytes in the raw files.
    const double raw = 280.0 * static_cast<double>(records);
    // At 100 records per second an hour holds 360000 records: 1000000 records are 2.8 h.
    std::printf("records: %ld (%.1f h at 100 per second)\n", records, records / 360000.0);
    std::printf("export: %.3f s, %.0f records/s; CPU time %.3f s, %.0f records per CPU second\n", seconds,
                records / seconds, busy, records / busy);
    std::printf("size: %lld bytes netCDF against %.0f bytes raw: %.3f of the raw size (%.1f bytes per record)\n",
                static_cast<long long>(info.st_size), raw, info.st_size / raw,
                static_cast<double>(info.st_size) / records);
    return 0;
}
