#ifndef TOOLS_DATADIRECTORY_H
#define TOOLS_DATADIRECTORY_H

#include <string>
#include <vector>

// One data file to read, with the name it is reported under.
struct DataFile {
    std::string path;  // as opened
    std::string name;  // "R00003/D000001_..." below a data or run directory, else the path given
    std::string run;   // the directory holding it; records are numbered per run
    bool packed;       // a data file packed with zstd (".zst")
};

// Something in a data directory that is not read: where, and why.
struct DirectoryFinding {
    std::string where;
    std::string what;
};

// What a path gives to read: the data files, in run and file order, and
// what was found on the way and skipped.
struct Selection {
    std::vector<DataFile> files;
    std::vector<DirectoryFinding> findings;
};

// The layout the logger leaves: run directories "R<number>" in a data
// directory, data files "D<six or more digits>_<yymmdd>_<HHMMSS>" in a run
// (with ".zst" once packed), besides marker and comment files that hold no
// records. Only regular files are data files: nothing else is ever opened
// for reading, so a FIFO named like a data file cannot hold a reader up.
class DataDirectory {
public:
    static bool IsRunName(const std::string& name);
    // The names the logger writes, packed or not.
    static bool IsDataFileName(const std::string& name);

    // Run directory names, in run order.
    static std::vector<std::string> Runs(const std::string& datadir);
    // Names of the data files of a run that are regular files, in file order.
    static std::vector<std::string> Files(const std::string& rundir);

    // The data files a path names: every run of a data directory, one run,
    // or one file. Within a directory, a run that holds no data file, a
    // data file name that is not a regular file, any other name starting
    // with "D" (a packing's ".zst.new" leftover aside), a run that cannot
    // be read and a link back to a directory already read are findings,
    // and skipped. Throws std::runtime_error when the path itself cannot be
    // read, is neither a file nor a directory, or a directory holds neither
    // runs nor data files.
    static Selection Select(const std::string& given);
};

#endif
