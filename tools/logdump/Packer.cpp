/*
 * Packs the closed data files of each run and, when space is short, removes runs the shore has
 * confirmed. Pack reads the logger's markers once through readState, lists the runs, asks closedIn
 * which files of each are closed, and packRun takes each closed raw file through write, sync,
 * read-back check, rename and directory sync. Manifest digests and removals of raw files are done
 * in batches by flush, so a raw file goes only after its packed twin's line is written. Retain
 * uses the same closedIn test and removes only runs whose every packed file's digest matches the
 * confirmation file. A failure on one file is written to the output stream and counted, and the
 * other files go on.
 */
#include "Packer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "DataDirectory.h"
#include "Manifest.h"
#include "PackedFile.h"
#include "SystemError.h"

namespace fs = std::filesystem;

namespace {

// Files packed between two writes of the manifest (and removals of their
// raw files): few enough that twins never hold much disk, enough that a
// long run's manifest is not rewritten for every file.
const size_t Batch = 16;

// Takes the letter followed by at least one digit and reads digits up to the first other
// character: "R00017" gives 17, "D12abc" gives 12, "Rx" and "R" give nothing.
std::optional<uint64_t> numberIn(const std::string& text, char letter) {
    if (text.size() < 2 || text[0] != letter) return std::nullopt;
    uint64_t n = 0;
    size_t k = 1;
    for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) n = n * 10 + static_cast<uint64_t>(text[k] - '0');
    if (k == 1) return std::nullopt;
    return n;
}

// Nothing when the file is missing or empty; a last line without a newline is still returned.
std::optional<std::string> firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

// A test stops the packer here, as a power cut or a kill would:
// LOGDUMP_TEST_PACK_STOP names the point (written, renamed, manifested).
void stopPoint(const char* point) {
    // Only an exact match of the point's name stops the process; SIGKILL runs no destructors and
    // flushes nothing, as a cut would.
    const char* wanted = std::getenv("LOGDUMP_TEST_PACK_STOP");
    if (wanted != nullptr && std::string(wanted) == point) (void)raise(SIGKILL);
}

// Used only for the totals; a size that cannot be read counts as 0 instead of failing the pack.
uint64_t sizeOf(const std::string& path) {
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    return error ? 0 : static_cast<uint64_t>(size);
}

// A file already gone counts as removed, so a removal repeated after a stop succeeds.
void removeFile(const std::string& path) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        throw std::runtime_error("cannot remove " + path + ": " + SystemErrorText(errno));
}

// Whether a packed file holds exactly these bytes; a damaged one does not.
bool unpacksTo(const std::string& packedPath, const std::string& raw) {
    try {
        return PackedFile::Read(packedPath) == raw;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// One decimal place: 12.345 prints as "12.3".
std::string percent(double value) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << value;
    return text.str();
}

// The data file names of a run directory, packed and unfinished ones too.
std::vector<std::string> dataNames(const std::string& dir) {
    // Returns the matching names sorted, so files are handled in name order; directory entries
    // that are not regular files are left out.
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator items(dir, error);
    if (error) throw std::runtime_error("cannot read " + dir + ": " + error.message());
    for (const fs::directory_entry& item : items) {
        const std::string name = item.path().filename().string();
        std::string raw = name;
        // ".zst.new" is stripped first, then ".zst", so "D5.zst.new" is kept exactly when "D5" is
        // a data file name.
        if (PackedFile::IsUnfinished(raw)) raw.resize(raw.size() - std::string(PackedFile::UnfinishedSuffix).size());
        raw = PackedFile::RawName(raw);
        if (DataDirectory::IsDataFileName(raw) && item.is_regular_file(error)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

Packer::Packer(std::string datadir, int level, std::ostream& out)
    : _datadir(std::move(datadir)), _level(level), _out(out) {}

// Space available to unprivileged users over the whole size: 250 of 1000 blocks gives 25.0. A file
// system reporting zero blocks is an error, so there is no division by zero.
double Packer::FreePercent(const std::string& directory) {
    struct statvfs fs {};
    if (statvfs(directory.c_str(), &fs) != 0 || fs.f_blocks == 0)
        throw std::runtime_error("cannot read the free space of " + directory + ": " + SystemErrorText(errno));
    return 100.0 * static_cast<double>(fs.f_bavail) / static_cast<double>(fs.f_blocks);
}

void Packer::readState() {
    // The run and file names first, the marker after: a logger that starts
    // in between makes a newer run, which is then left alone.
    _currentRun.reset();
    _currentFile.reset();
    if (const std::optional<std::string> run = firstLine(_datadir + "/.Log_cur_run")) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(run->c_str(), &end, 10);
        // strtoull must consume at least one digit; text without a leading number leaves no
        // current run.
        if (end != run->c_str()) _currentRun = n;
    }
    if (_currentRun) {
        std::ostringstream rundir;
        // The run directory is "R" and a five-digit zero-padded number, run 7 giving "R00007"; the
        // file marker is looked for only there.
        rundir << _datadir << "/R" << std::setw(5) << std::setfill('0') << *_currentRun;
        if (const std::optional<std::string> file = firstLine(rundir.str() + "/.Log_cur_file"))
            _currentFile = numberIn(*file, 'D');
    }
    // Only whether the marker exists matters, not its content.
    _active = access((_datadir + "/.Log_active").c_str(), F_OK) == 0;
}

std::vector<std::pair<uint64_t, std::string>> Packer::runs() const {
    std::vector<std::pair<uint64_t, std::string>> found;
    for (const std::string& name : DataDirectory::Runs(_datadir))
        if (const std::optional<uint64_t> number = numberIn(name, 'R')) found.emplace_back(*number, name);
    return found;
}

// With current run 5 and current file 12: earlier runs are wholly closed and later runs are
// skipped. In run 5, files below 12 are closed while the marker exists, and below 13 without it,
// since the named file is then finished too. Without a file marker, run 5 is wholly closed only
// when the marker is absent.
std::optional<Packer::Closed> Packer::closedIn(uint64_t run, uint64_t highestRun) const {
    if (_currentRun) {
        if (run > *_currentRun) return std::nullopt;
        if (run < *_currentRun) return Closed{};
        if (_currentFile) return Closed{false, _active ? *_currentFile : *_currentFile + 1};
        if (_active) return std::nullopt;
        return Closed{};
    }
    // No run file: with a marker the newest run may be open.
    if (_active && run == highestRun) return std::nullopt;
    return Closed{};
}

Packer::Totals Packer::Pack() {
    readState();
    Totals totals;
    const auto found = runs();
    for (const auto& [number, name] : found) {
        // The last run listed is taken as the highest; the list is not empty inside the loop.
        const std::optional<Closed> closed = closedIn(number, found.back().first);
        if (closed) packRun(name, *closed, totals);
    }
    return totals;
}

void Packer::packRun(const std::string& run, const Closed& closed, Totals& totals) {
    const std::string dir = _datadir + "/" + run;
    const std::string manifestPath = dir + "/" + Manifest::FileName;
    // The listing includes unfinished packs so they can be cleared first.
    const std::vector<std::string> names = dataNames(dir);
    const std::set<std::string> present(names.begin(), names.end());
    Manifest::Entries manifest = Manifest::Read(manifestPath);
    bool manifestChanged = false;
    Totals here;

    // What an interrupted pack left: an unfinished packed file may be cut
    // short, and its raw file is still there.
    bool removed = false;
    for (const std::string& name : names) {
        if (!PackedFile::IsUnfinished(name)) continue;
        removeFile(dir + "/" + name);
        _out << "logdump: " << run << '/' << name << ": unfinished pack removed" << std::endl;
        removed = true;
    }
    // The removals are made durable before any new pack file is created.
    if (removed) Manifest::SyncDirectory(dir);

    std::vector<std::string> packedRaw;  // raw files whose packed twin is whole and renamed
    // A batch in order: digests of new packed twins added to the manifest, manifest written, raw
    // files removed, directory synced. A stop before the removals leaves both files, which the
    // next pack checks again. Lines already present are kept, so a re-verified twin keeps its
    // digest.
    auto flush = [&]() {
        for (const std::string& raw : packedRaw) {
            const std::string packed = raw + PackedFile::Suffix;
            // The digest first: a failure leaves no line without one.
            const auto entry = manifest.lower_bound(packed);
            if (entry == manifest.end() || entry->first != packed) {
                manifest.emplace_hint(entry, packed, Manifest::Sha256(dir + "/" + packed));
                manifestChanged = true;
            }
        }
        if (manifestChanged) Manifest::Write(manifestPath, manifest);
        // Reset so a later flush with nothing new does not rewrite the manifest.
        manifestChanged = false;
        if (!packedRaw.empty()) stopPoint("manifested");
        for (const std::string& raw : packedRaw) removeFile(dir + "/" + raw);
        if (!packedRaw.empty()) Manifest::SyncDirectory(dir);
        packedRaw.clear();
    };

    for (const std::string& name : names) {
        // Only raw files are candidates; their packed and unfinished forms are reached through the
        // raw name.
        if (PackedFile::IsPacked(name) || PackedFile::IsUnfinished(name)) continue;
        const std::optional<uint64_t> number = numberIn(name, 'D');
        // Names without a number are skipped, and in the open run so are files at or above the
        // limit: with below 12, D12 and later stay untouched.
        if (!number || (!closed.all && *number >= closed.below)) continue;
        const std::string rawPath = dir + "/" + name;
        const std::string packedPath = rawPath + PackedFile::Suffix;
        try {
            // The whole raw content is held in memory: it is both what gets packed and what each
            // packed file is compared with.
            const std::string raw = PackedFile::Read(rawPath);
            // Uses the listing from the start of the run, before any file of this pass was
            // renamed.
            if (present.count(name + PackedFile::Suffix) != 0) {
                // Renamed before a stop: its raw file goes once it is
                // seen whole again.
                if (unpacksTo(packedPath, raw)) {
                    packedRaw.push_back(name);
                    if (packedRaw.size() >= Batch) flush();
                    continue;
                }
                // A twin that does not match goes together with its manifest line, and the file is
                // packed afresh below.
                removeFile(packedPath);
                manifest.erase(name + PackedFile::Suffix);
                manifestChanged = true;
                _out << "logdump: " << run << '/' << name << PackedFile::Suffix
                     << ": differs from its raw file; removed, packing again" << std::endl;
            }
            const std::string newPath = rawPath + PackedFile::UnfinishedSuffix;
            // O_EXCL makes creation fail rather than reuse an existing file; leftovers of that
            // name were removed above.
            const int fd = open(newPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
            if (fd < 0) throw std::runtime_error("cannot create " + newPath + ": " + SystemErrorText(errno));
            try {
                PackedFile::Pack(rawPath, raw, fd, _level);
                // Synced before the read-back and the rename, so the name ".zst" never points at
                // bytes not yet on disk.
                if (fsync(fd) != 0) throw std::runtime_error("cannot sync " + newPath + ": " + SystemErrorText(errno));
            } catch (...) {
                close(fd);
                removeFile(newPath);
                throw;
            }
            close(fd);
            stopPoint("written");
            // Compared from the file on disk, not from the compressed buffer, so a bad write is
            // caught.
            if (!unpacksTo(newPath, raw)) {
                removeFile(newPath);
                throw std::runtime_error("the packed file read back differs from the raw file; left raw");
            }
            // After the rename the verified packed file sits beside its raw file until flush
            // removes the raw one.
            if (std::rename(newPath.c_str(), packedPath.c_str()) != 0)
                throw std::runtime_error("cannot rename " + newPath + ": " + SystemErrorText(errno));
            Manifest::SyncDirectory(dir);
            stopPoint("renamed");
            here.files += 1;
            here.rawBytes += raw.size();
            here.packedBytes += sizeOf(packedPath);
            packedRaw.push_back(name);
            if (packedRaw.size() >= Batch) flush();
        } catch (const std::runtime_error& e) {
            _out << "logdump: " << run << '/' << name << ": " << e.what() << std::endl;
            here.failures += 1;
        }
    }
    // Finishes the last batch, which may hold fewer than Batch files.
    flush();

    // A packed file that lost its line (or was packed by hand) gets one once
    // it unpacks whole; the frame's own checksum says so.
    for (const std::string& name : dataNames(dir)) {
        if (!PackedFile::IsPacked(name) || manifest.count(name) != 0) continue;
        try {
            PackedFile::Read(dir + "/" + name);
            manifest[name] = Manifest::Sha256(dir + "/" + name);
            manifestChanged = true;
        } catch (const std::runtime_error& e) {
            _out << "logdump: " << run << '/' << name << ": " << e.what() << std::endl;
            here.failures += 1;
        }
    }
    // Writes only when this last pass added lines.
    if (manifestChanged) Manifest::Write(manifestPath, manifest);

    if (here.files > 0) {
        _out << "logdump: " << run << ": " << here.files << " files packed, " << here.rawBytes << " bytes to "
             << here.packedBytes << " ("
             << percent(100.0 * static_cast<double>(here.packedBytes) / static_cast<double>(std::max<uint64_t>(here.rawBytes, 1)))
             << " %)" << std::endl;
    }
    totals.files += here.files;
    totals.rawBytes += here.rawBytes;
    totals.packedBytes += here.packedBytes;
    totals.failures += here.failures;
}

// Walks runs in the order runs() returns and stops once free space reaches the target; free space
// is read again after each file removed.
uint64_t Packer::Retain(double keepFreePercent) {
    readState();
    uint64_t removedFiles = 0;
    double free = FreePercent(_datadir);
    const auto found = runs();
    for (const auto& [number, run] : found) {
        if (free >= keepFreePercent) break;
        const std::optional<Closed> closed = closedIn(number, found.back().first);
        // Only runs closedIn reports as wholly closed are considered.
        if (!closed || !closed->all) continue;
        const std::string dir = _datadir + "/" + run;
        const std::vector<std::string> names = dataNames(dir);
        const Manifest::Entries manifest = Manifest::Read(dir + "/" + Manifest::FileName);
        const Manifest::Entries confirmed = Manifest::Read(dir + "/" + Manifest::ConfirmationName);
        // Only a run wholly packed, and every file of it confirmed ashore
        // with the digest the buoy itself wrote down.
        bool eligible = !names.empty();
        for (const std::string& name : names) {
            const auto mine = manifest.find(name);
            const auto theirs = confirmed.find(name);
            eligible = eligible && PackedFile::IsPacked(name) && mine != manifest.end() &&
                       theirs != confirmed.end() && mine->second == theirs->second;
        }
        if (!eligible) continue;
        for (const std::string& name : names) {
            // A run can be left partly removed when the target is reached in the middle of it.
            if (free >= keepFreePercent) break;
            removeFile(dir + "/" + name);
            ++removedFiles;
            free = FreePercent(_datadir);
            _out << "logdump: removed " << run << '/' << name << " (confirmed ashore), " << percent(free)
                 << " % free" << std::endl;
        }
        // Each run's removals are made durable before the next run.
        Manifest::SyncDirectory(dir);
    }
    // Also written when no run could be removed at all.
    if (free < keepFreePercent)
        _out << "logdump: " << percent(free) << " % free, below the " << percent(keepFreePercent)
             << " % kept free, and no more runs packed and confirmed ashore to remove" << std::endl;
    return removedFiles;
}
