#ifndef TOOLS_DATADIRECTORY_H
#define TOOLS_DATADIRECTORY_H

#include <string>
#include <vector>

// One data file to read, with the name it is reported under.
struct DataFile {
    std::string path;  // as opened
    std::string name;  // "R00003/D000001_..." below a data or run directory, else the path given
    std::string run;   // the directory holding it; records are numbered per run
};

// The layout the logger leaves: run directories "R<number>" in a data
// directory, data files "D<number>_<local time>" in a run, besides marker
// and comment files that hold no records.
class DataDirectory {
public:
    static bool IsRunName(const std::string& name);
    static bool IsDataFileName(const std::string& name);

    // Run directory names, in run order.
    static std::vector<std::string> Runs(const std::string& datadir);
    // Data file names of a run, in file order.
    static std::vector<std::string> Files(const std::string& rundir);

    // The data files a path names: every run of a data directory, one run,
    // or one file. Throws std::runtime_error when the path cannot be read or
    // a directory holds neither runs nor data files.
    static std::vector<DataFile> Select(const std::string& given);
};

#endif
