#include "Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <utility>

#include "SystemError.h"
#include "TimeStamp.h"

namespace {

// Run and file numbers before the first one: one more wraps to 0.
const uint32_t NoNumber = 4294967295u;

std::string padded(uint32_t value, int width) {
    char text[16];
    // Run and file numbers are ten digits at most: nothing is cut off.
    (void)std::snprintf(text, sizeof text, "%0*u", width, static_cast<unsigned>(value));
    return text;
}

// Builds "<what> '<path>' (<system text>)"; the error number is taken by the
// caller before anything can disturb errno.
std::string failure(const std::string& what, const std::string& path, int errorNumber) {
    return what + " '" + path + "' (" + SystemErrorText(errorNumber) + ")";
}

void prepareDataDirectory(const std::string& datadir) {
    struct stat status;
    if (::stat(datadir.c_str(), &status) != 0) {
        const int statError = errno;
        if (statError != ENOENT) throw failure("Log: bad stat on datadir", datadir, statError) + " ";
        if (::mkdir(datadir.c_str(), 0755) != 0) {
            const int mkdirError = errno;
            throw failure("Log: can't create datadir", datadir, mkdirError) + " ";
        }
        return;
    }
    if (!S_ISDIR(status.st_mode)) throw "Log: datadir '" + datadir + "' exists, but is not a directory!";
}

// A run-number file that is missing or does not begin with a number counts
// as no run at all, so numbering starts again at 0; an existing R00000 then
// stops the start with a clear message instead of being written into.
uint32_t lastRun(const std::string& runNumberFile) {
    std::ifstream in(runNumberFile);
    uint32_t run = 0;
    if (in >> run) return run;
    return NoNumber;
}

// The marker's first word, or "????" when it cannot be read.
std::string markerOwner(const std::string& active_file) {
    std::ifstream in(active_file);
    std::string word;
    if (in >> word) return word;
    return "????";
}

void appendLine(const std::string& path, const std::string& line) {
    std::ofstream out(path, std::ios::app);
    out << line;
}

}  // namespace

void try_opening_active_file(const std::string& datadir, const std::string& active_file) {
    const int fd = ::open(active_file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        const int openError = errno;
        std::cout << "Log: another Log instance (process " << markerOwner(active_file) << ") appears to be using '"
                  << datadir << "' to save data." << std::flush;
        throw failure("Log: try_opening_active_file: can't create", active_file, openError);
    }
    const std::string processId = std::to_string(::getpid()) + "\n";
    const ssize_t written = ::write(fd, processId.data(), processId.size());
    const int writeError = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(processId.size()))
        throw failure("Log: try_opening_active_file: bad write to", active_file, writeError);
}

Log::Log(std::string datadir, uint32_t maxfilesize, bool do_default_comment)
    : _Active_file(datadir + "/" + ACTIVE_FILE),
      _Cur_run_name_file(datadir + "/" + CUR_RUN_FILE),
      _Datadir(std::move(datadir)),
      _Do_default_comment(do_default_comment),
      _File(NoNumber),
      _Filesize(0),
      _Maxfilesize(maxfilesize),
      _Run(NoNumber),
      _Switch_data_files(true),
      _TotalBytes(0) {
    prepareDataDirectory(_Datadir);
    try_opening_active_file(_Datadir, _Active_file);
    _Run = lastRun(_Cur_run_name_file);
    try {
        NextRun();
    } catch (...) {
        // Nobody writes here after all; a marker left behind would block
        // every later start. The failure that got us here is the one to report.
        (void)::remove(_Active_file.c_str());
        throw;
    }
    _TotalBytes = 0;
    if (_Do_default_comment) Comment("init");
}

Log::~Log() { Close(); }

void Log::NextRun() {
    const uint32_t run = _Run + 1;
    const std::string rundir = _Datadir + "/R" + padded(run, 5);
    if (::mkdir(rundir.c_str(), 0755) != 0) {
        const int mkdirError = errno;
        throw failure("Log: next_run: can't mkdir", rundir, mkdirError);
    }
    std::ofstream runNumber(_Cur_run_name_file, std::ios::trunc);
    if (!runNumber.is_open()) {
        const int openError = errno;
        throw failure("Log: next_run: can't open", _Cur_run_name_file, openError);
    }
    runNumber << run;
    _Run = run;
    _Rundir = rundir;
    _File = NoNumber;
    NextFile();
}

uint32_t Log::NextFile() {
    if (_Filestream.is_open()) _Filestream.close();
    const uint32_t file = _File + 1;
    TimeStamp now;
    now.Now();
    const std::string name = "D" + padded(file, 6) + "_" + now.TimeToString("%y%m%d_%H%M%S", false);
    const std::string path = _Rundir + "/" + name;
    _Filestream.open(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!_Filestream.is_open()) {
        const int openError = errno;
        throw failure("Log: next_file: can't open", path, openError);
    }
    const std::string currentFile = _Rundir + "/" + CUR_DATA_FILE;
    std::ofstream current(currentFile, std::ios::trunc);
    if (!current.is_open()) {
        const int openError = errno;
        throw failure("Log: next_file: can't open", currentFile, openError);
    }
    current << name;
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
    _Filestream.write(dp, static_cast<std::streamsize>(amtb));
    if (!_Filestream) {
        const int writeError = errno;
        throw "Log: save_data: bad write: " + SystemErrorText(writeError);
    }
    _Filesize += static_cast<uint32_t>(amtb);
    _TotalBytes += static_cast<uint32_t>(amtb);
    return result;
}

void Log::Flush() {
    _Filestream.flush();
    if (_Filestream.fail()) {
        const int flushError = errno;
        throw "Log: next_file: error: " + SystemErrorText(flushError);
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
    if (::remove(_Active_file.c_str()) != 0) {
        std::cout << "Removing: " << _Active_file << std::endl;
        return;
    }
    _Filestream.close();
}

std::string Log::CurrentRunAsString() const { return padded(_Run, 5); }

std::string Log::CurrentFileAsString() const { return padded(_File, 6); }
