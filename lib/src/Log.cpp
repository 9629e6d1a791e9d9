#include "Log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <utility>

#include "JournalPriority.h"
#include "LogFileSupport.h"
#include "SystemError.h"
#include "TimeStamp.h"

using logfile::failure;
using logfile::leadingNumber;
using logfile::writeWhole;

namespace {

// Written bytes whose disk writes are started together.
const uint64_t WRITEBACK_BYTES = uint64_t(1) << 20;

// Run and file numbers before the first one: one more wraps to 0.
const uint32_t NoNumber = 4294967295u;

std::string padded(uint32_t value, int width) {
    char text[16];
    // Run and file numbers are ten digits at most: nothing is cut off.
    (void)std::snprintf(text, sizeof text, "%0*u", width, static_cast<unsigned>(value));
    return text;
}

// True when the data directory was made here.
bool prepareDataDirectory(const std::string& datadir) {
    struct stat status;
    if (::stat(datadir.c_str(), &status) != 0) {
        const int statError = errno;
        if (statError != ENOENT) throw failure("Log: bad stat on datadir", datadir, statError) + " ";
        if (::mkdir(datadir.c_str(), 0755) != 0) {
            const int mkdirError = errno;
            throw failure("Log: can't create datadir", datadir, mkdirError) + " ";
        }
        return true;
    }
    if (!S_ISDIR(status.st_mode)) throw "Log: datadir '" + datadir + "' exists, but is not a directory!";
    return false;
}

// What .Log_cur_run holds: nothing usable, or the run number it names.
enum class RunFile { Missing, NotAFile, Garbled, Number };

// Reads .Log_cur_run without ever waiting: a FIFO or device put there in its
// place is not opened for reading.
RunFile runNumberInFile(const std::string& runNumberFile, uint64_t& run) {
    struct stat status;
    if (::lstat(runNumberFile.c_str(), &status) != 0) return errno == ENOENT ? RunFile::Missing : RunFile::Garbled;
    if (!S_ISREG(status.st_mode)) return RunFile::NotAFile;
    const int fd = ::open(runNumberFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return RunFile::Garbled;
    char text[32];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return RunFile::Garbled;
    std::string word(text, static_cast<size_t>(n));
    const size_t begin = word.find_first_not_of(" \t\n\r\v\f");
    if (begin == std::string::npos) return RunFile::Garbled;
    word = word.substr(begin, word.find_first_of(" \t\n\r\v\f", begin) - begin);
    if (!leadingNumber(word, 0, run) || word.find_first_not_of("0123456789") != std::string::npos)
        return RunFile::Garbled;
    return RunFile::Number;
}

// The number of every "R" + digits entry of the data directory (at least
// five digits, within 32 bits).
std::vector<uint32_t> runNumbersPresent(const std::string& datadir) {
    std::vector<uint32_t> runs;
    DIR* directory = ::opendir(datadir.c_str());
    if (directory == nullptr) return runs;
    // One directory stream of this thread alone: readdir is safe here.
    // cppcheck-suppress readdirCalled
    for (const dirent* entry = ::readdir(directory); entry != nullptr; entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        uint64_t run = 0;
        if (name.size() < 6 || name[0] != 'R' || name.find_first_not_of("0123456789", 1) != std::string::npos ||
            !leadingNumber(name, 1, run))
            continue;
        runs.push_back(static_cast<uint32_t>(run));
    }
    ::closedir(directory);
    std::sort(runs.begin(), runs.end());
    return runs;
}

// The lowest number no run uses; runs is sorted.
uint32_t lowestFreeRun(const std::vector<uint32_t>& runs) {
    uint32_t free = 0;
    for (uint32_t run : runs) {
        if (run > free) break;
        if (run == free) ++free;
    }
    return free;
}

int syncDirectory(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

// Replaces path by a file holding text, through a synced temporary file of
// the same directory, so a power cut leaves the old or the new content and
// never an empty file. The error number on failure, else 0.
int replaceFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    size_t written = 0;
    int error = writeWhole(fd, text.data(), text.size(), 0, written);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) (void)::unlink(temporary.c_str());
    return error;
}

void appendLine(const std::string& path, const std::string& line) {
    std::ofstream out(path, std::ios::app);
    out << line;
}

}  // namespace

Log::Log(std::string datadir, uint32_t maxfilesize, bool do_default_comment)
    : _Active_file(datadir + "/" + ACTIVE_FILE),
      _Cur_run_name_file(datadir + "/" + CUR_RUN_FILE),
      _Datadir(std::move(datadir)),
      _Do_default_comment(do_default_comment),
      _File(NoNumber),
      _dataFd(-1),
      _bytesOnDisk(0),
      _writebackStarted(0),
      _unsynced(false),
      _failed(false),
      _Filesize(0),
      _Maxfilesize(maxfilesize),
      _Run(NoNumber),
      _Switch_data_files(true),
      _TotalBytes(0),
      _markerFd(-1) {
    _waiting.reserve(WRITE_OUT_BYTES);
    const bool madeDatadir = prepareDataDirectory(_Datadir);
    try {
        _markerFd = try_opening_active_file(_Datadir, _Active_file);
        NextRun();
    } catch (...) {
        // Nobody writes here after all: a failed start leaves nothing
        // behind (NextRun takes back its own run), and no marker blocks
        // the next start. The failure that got us here is the one to report.
        if (_markerFd >= 0) {
            (void)::remove(_Active_file.c_str());
            ::close(_markerFd);
            _markerFd = -1;
        }
        if (_dataFd >= 0) ::close(_dataFd);
        if (madeDatadir) (void)::rmdir(_Datadir.c_str());
        throw;
    }
    _TotalBytes = 0;
    if (_Do_default_comment) Comment("init");
}

Log::~Log() { Close(); }

uint32_t Log::nextRunNumber() {
    const std::vector<uint32_t> runs = runNumbersPresent(_Datadir);
    const bool anyRun = !runs.empty() || _Run != NoNumber;
    uint32_t highest = runs.empty() ? 0 : runs.back();
    if (_Run != NoNumber) highest = std::max(highest, _Run);
    if (anyRun && highest == NoNumber) {
        const uint32_t free = lowestFreeRun(runs);
        Report(Priority::Warning, "Log: run R" + padded(NoNumber, 5) + " exists: the next run is the lowest free number, R" +
                                      padded(free, 5));
        return free;
    }
    // .Log_cur_run only ever moves the next run on: a start never reuses
    // a run, and a file that cannot be believed is said and passed over.
    uint64_t named = 0;
    switch (runNumberInFile(_Cur_run_name_file, named)) {
        case RunFile::Missing:
            break;
        case RunFile::NotAFile:
            Report(Priority::Warning, "Log: '" + _Cur_run_name_file + "' is not a regular file: ignored");
            break;
        case RunFile::Garbled:
            Report(Priority::Warning, "Log: '" + _Cur_run_name_file + "' holds no run number: ignored");
            break;
        case RunFile::Number:
            if (named >= NoNumber)
                Report(Priority::Warning, "Log: '" + _Cur_run_name_file + "' names run " + std::to_string(named) +
                                              ", which leaves no next run: ignored");
            else if (anyRun && named < highest)
                Report(Priority::Warning, "Log: '" + _Cur_run_name_file + "' names run " + std::to_string(named) +
                                              ", below the existing run R" + padded(highest, 5) + ": ignored");
            else
                return static_cast<uint32_t>(named + 1);
            break;
    }
    return anyRun ? highest + 1 : 0;
}

void Log::NextRun() {
    const uint32_t run = nextRunNumber();
    const std::string rundir = _Datadir + "/R" + padded(run, 5);
    if (::mkdir(rundir.c_str(), 0755) != 0) {
        const int mkdirError = errno;
        throw failure("Log: next_run: can't mkdir", rundir, mkdirError);
    }
    const std::string previousRundir = _Rundir;
    const uint32_t previousFile = _File;
    _Rundir = rundir;
    _File = NoNumber;
    try {
        NextFile();
        // Written last, so a run that could not start leaves it as it was.
        // One that is not a plain file was said above and is left alone.
        struct stat status;
        if (::lstat(_Cur_run_name_file.c_str(), &status) != 0 || S_ISREG(status.st_mode)) {
            const int replaceError = replaceFile(_Cur_run_name_file, std::to_string(run));
            if (replaceError != 0) throw failure("Log: next_run: can't open", _Cur_run_name_file, replaceError);
        }
    } catch (...) {
        removeRun(rundir);
        _Rundir = previousRundir;
        _File = previousFile;
        throw;
    }
    // The new run directory's entry and the new run number survive a cut.
    (void)syncDirectory(_Datadir);
    _Run = run;
}

void Log::removeRun(const std::string& rundir) {
    if (_dataFd >= 0 && _dataPath.compare(0, rundir.size() + 1, rundir + "/") == 0) {
        ::close(_dataFd);
        _dataFd = -1;
        (void)::unlink(_dataPath.c_str());
    }
    const std::string currentFile = rundir + "/" + CUR_DATA_FILE;
    (void)::unlink(currentFile.c_str());
    (void)::unlink((currentFile + ".new").c_str());
    (void)::rmdir(rundir.c_str());
}

void Log::closeDataFile() {
    if (_dataFd < 0) return;
    Sync();
    ::close(_dataFd);
    _dataFd = -1;
}

uint32_t Log::NextFile() {
    closeDataFile();
    const uint32_t file = _File + 1;
    TimeStamp now;
    now.Now();
    const std::string name = "D" + padded(file, 6) + "_" + now.TimeToString("%y%m%d_%H%M%S", false);
    const std::string path = _Rundir + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int openError = errno;
        throw failure("Log: next_file: can't open", path, openError);
    }
    _dataFd = fd;
    _dataPath = path;
    _bytesOnDisk = 0;
    _writebackStarted = 0;
    _unsynced = false;
    const std::string currentFile = _Rundir + "/" + CUR_DATA_FILE;
    const int replaceError = replaceFile(currentFile, name);
    if (replaceError != 0) throw failure("Log: next_file: can't open", currentFile, replaceError);
    // The new data file's entry survives a cut.
    (void)syncDirectory(_Rundir);
    _File = file;
    _Filesize = 0;
    return _File;
}

int Log::SaveData(const char* dp, size_t amtb) {
    if (amtb == 0) return 0;
    if (amtb > _Maxfilesize) throw "Log: save_data: amtb (" + std::to_string(amtb) + ") too big";
    int result = 0;
    // Summed in 64 bits: with a limit near 4 GiB the 32-bit sum would wrap.
    if (_Switch_data_files && static_cast<uint64_t>(_Filesize) + amtb > _Maxfilesize) {
        NextFile();
        result = 1;
    }
    // After Close nothing can take the block; say so now, not at the next
    // write-out.
    if (_dataFd < 0) throw "Log: save_data: bad write: " + SystemErrorText(EBADF);
    _waiting.insert(_waiting.end(), dp, dp + amtb);
    _waitingEnds.push_back(_waiting.size());
    _Filesize += static_cast<uint32_t>(amtb);
    _TotalBytes += static_cast<uint32_t>(amtb);
    if (_waiting.size() >= WRITE_OUT_BYTES) writeOut("Log: save_data: bad write: ");
    return result;
}

void Log::writeOut(const char* what) {
    if (_waiting.empty()) return;
    size_t written = 0;
    const int error =
        _dataFd < 0 ? EBADF : writeWhole(_dataFd, _waiting.data(), _waiting.size(), _bytesOnDisk, written);
    size_t kept = _waiting.size();
    if (error != 0) {
        // Keep only the blocks that reached the file whole; the rest are lost
        // and the file must not end inside one of them.
        kept = 0;
        for (size_t end : _waitingEnds)
            if (end <= written) kept = end;
        if (kept != written && _dataFd >= 0)
            (void)::ftruncate(_dataFd, static_cast<off_t>(_bytesOnDisk + kept));
        const uint32_t lost = static_cast<uint32_t>(_waiting.size() - kept);
        _Filesize -= lost;
        _TotalBytes -= lost;
    }
    _bytesOnDisk += kept;
    if (kept > 0) _unsynced = true;
    // Start the disk writes of every full stretch at once, so the sync at a
    // new file or at the sync period has little left to wait for.
    if (error == 0 && _bytesOnDisk - _writebackStarted >= WRITEBACK_BYTES) {
        (void)::sync_file_range(_dataFd, static_cast<off_t>(_writebackStarted),
                                static_cast<off_t>(_bytesOnDisk - _writebackStarted), SYNC_FILE_RANGE_WRITE);
        _writebackStarted = _bytesOnDisk;
    }
    _waiting.clear();
    _waitingEnds.clear();
    if (error != 0) {
        _failed = true;
        throw what + SystemErrorText(error);
    }
}

void Log::Flush() { writeOut("Log: next_file: error: "); }

void Log::Sync() {
    Flush();
    if (_dataFd < 0) return;
    if (_unsynced) {
        if (::fdatasync(_dataFd) != 0) {
            const int syncError = errno;
            _failed = true;
            throw "Log: next_file: error: " + SystemErrorText(syncError);
        }
        _unsynced = false;
    }
    struct stat status;
    if (::fstat(_dataFd, &status) == 0 && status.st_nlink == 0) {
        _failed = true;
        throw "Log: data file '" + _dataPath + "' was removed";
    }
}

void Log::Comment(const std::string& s) { Comment(s.c_str()); }

void Log::Comment(const char* s) {
    const time_t now = std::time(nullptr);
    char stamp[26] = {};  // ctime's 24 characters, newline and terminator
    // cppcheck-suppress ctime_rCalled ; the comment file keeps ctime's format
    if (::ctime_r(&now, stamp) == nullptr) stamp[0] = '\0';
    std::string line(stamp);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    line += ": " + _Rundir + ": " + s + "\n";
    appendLine(_Datadir + "/" + COMMENT_FILE, line);
    appendLine(_Rundir + "/" + COMMENT_FILE, line);
}

void Log::Close() {
    if (_Do_default_comment) Comment("close");
    if (_dataFd >= 0) {
        // Close never throws, but a lost write-out must not go unsaid; a
        // failure already thrown once is not repeated.
        try {
            Sync();
        } catch (const std::string& lost) {
            if (!_failed) Report(Priority::Error, lost);
        }
    }
    const bool removed = ::remove(_Active_file.c_str()) == 0;
    // The lock goes with the marker: a marker that could not be removed is
    // free for the next logger to take over.
    if (_markerFd >= 0) ::close(_markerFd);
    _markerFd = -1;
    if (!removed) {
        std::cout << "Removing: " << _Active_file << std::endl;
        return;
    }
    if (_dataFd >= 0) ::close(_dataFd);
    _dataFd = -1;
}

std::string Log::CurrentRunAsString() const { return padded(_Run, 5); }

std::string Log::CurrentFileAsString() const { return padded(_File, 6); }
