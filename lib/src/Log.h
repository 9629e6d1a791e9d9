#ifndef LOGGER_LOG_H
#define LOGGER_LOG_H

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

// Writer of one data directory: an active-instance marker keeps other
// writers out, runs are numbered subdirectories, and opaque blocks go back to
// back into size-limited data files, never split across two. Every failure
// throws a std::string holding the whole message.
class Log {
public:
    static constexpr const char* ACTIVE_FILE = ".Log_active";
    static constexpr const char* CUR_RUN_FILE = ".Log_cur_run";
    static constexpr const char* CUR_DATA_FILE = ".Log_cur_file";
    static constexpr const char* COMMENT_FILE = ".Log_comments";

    // Takes the marker and opens a new run with its first data file.
    Log(std::string datadir, uint32_t maxfilesize, bool do_default_comment);
    ~Log();

    void NextRun();
    uint32_t NextFile();
    // 1 when a new data file was started for this block, else 0.
    int SaveData(const char* dp, size_t amtb);
    void Flush();
    void Comment(const std::string& s);
    void Comment(const char* s);
    // Removes the marker and closes the data file. Never throws; a second
    // call only reports that the marker is gone.
    void Close();

    uint32_t CurrentRun() const { return _Run; }
    uint32_t CurrentFile() const { return _File; }
    uint32_t BytesInCurrentFile() const { return _Filesize; }
    uint32_t TotalBytes() const { return _TotalBytes; }
    std::string CurrentRunAsString() const;
    std::string CurrentFileAsString() const;

private:
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    std::string _Active_file;
    std::string _Cur_run_name_file;
    std::string _Datadir;
    bool _Do_default_comment;
    uint32_t _File;
    std::ofstream _Filestream;
    uint32_t _Filesize;
    uint32_t _Maxfilesize;
    uint32_t _Run;
    std::string _Rundir;
    bool _Switch_data_files;
    uint32_t _TotalBytes;
};

// Creates the marker exclusively and writes this process's id into it. When
// the marker exists already, names its owner on standard output and throws.
void try_opening_active_file(const std::string& datadir, const std::string& active_file);

#endif
