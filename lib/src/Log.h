#ifndef LOGGER_LOG_H
#define LOGGER_LOG_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ActiveMarker.h"

// Writer of one data directory: a locked active-instance marker keeps other
// writers out, runs are numbered subdirectories, and opaque blocks go back to
// back into size-limited data files, never split across two. Blocks wait in
// memory until the next write-out, and a data file only ever holds whole
// blocks, also after a failed write. Every failure throws a std::string
// holding the whole message.
class Log {
public:
    static constexpr const char* ACTIVE_FILE = ".Log_active";
    static constexpr const char* CUR_RUN_FILE = ".Log_cur_run";
    static constexpr const char* CUR_DATA_FILE = ".Log_cur_file";
    static constexpr const char* COMMENT_FILE = ".Log_comments";
    // Waiting blocks reaching this many bytes are written out at once, so
    // memory stays bounded however long the caller waits to flush.
    static constexpr size_t WRITE_OUT_BYTES = 16384;

    // Takes the marker and opens a new run with its first data file.
    Log(std::string datadir, uint32_t maxfilesize, bool do_default_comment);
    ~Log();

    // Writes out and syncs the current data file, then opens the next run
    // (one past both .Log_cur_run and the highest run directory present).
    // A run that cannot start is removed again.
    void NextRun();
    // Writes out, syncs and closes the current data file, opens the next.
    uint32_t NextFile();
    // 1 when a new data file was started for this block, else 0.
    int SaveData(const char* dp, size_t amtb);
    // Hands every waiting block to the kernel.
    void Flush();
    // Flush, then makes the data file durable and checks that it is still
    // linked into the directory tree.
    void Sync();
    void Comment(const std::string& s);
    void Comment(const char* s);
    // Writes out and syncs the data file, removes the marker and releases
    // its lock, closes the data file. Never throws; a second call only
    // reports that the marker is gone.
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

    // Writes every waiting block; on failure cuts the file back to its last
    // whole block and throws what + the system's text.
    void writeOut(const char* what);
    void closeDataFile();
    // One past the highest run present (and the current one), or what
    // .Log_cur_run names when that is higher; the lowest free number once
    // the highest possible run exists. Says every file it passes over.
    uint32_t nextRunNumber();
    // Takes back a run that could not start: its data file, its
    // .Log_cur_file and the directory itself.
    void removeRun(const std::string& rundir);

    std::string _Active_file;
    std::string _Cur_run_name_file;
    std::string _Datadir;
    bool _Do_default_comment;
    uint32_t _File;
    // The open data file (-1 when none), its path and the bytes it holds.
    int _dataFd;
    std::string _dataPath;
    uint64_t _bytesOnDisk;
    // Bytes of the data file whose disk writes have been started.
    uint64_t _writebackStarted;
    bool _unsynced;
    // A write-out, sync or removal check has thrown already.
    bool _failed;
    // Blocks not yet written, and where each of them ends in _waiting.
    std::vector<char> _waiting;
    std::vector<size_t> _waitingEnds;
    uint32_t _Filesize;
    uint32_t _Maxfilesize;
    uint32_t _Run;
    std::string _Rundir;
    bool _Switch_data_files;
    uint32_t _TotalBytes;
    // Holds the marker's lock while the marker is ours; -1 after Close.
    int _markerFd;
};

#endif
