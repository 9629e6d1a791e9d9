/*
 * Loads a data file whole into a reusable byte buffer that is read as an array of records.
 * ReadBytes takes packed files through PackedFile and plain files through POSIX reads, stopping at
 * end of file or at a byte limit. Read splits the byte count into whole records and leftover
 * bytes. IsDataFile reads just one record's worth of bytes and judges it with IsPlausible.
 */
#include "RecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "DataDirectory.h"
#include "PackedFile.h"
#include "SystemError.h"
#include "Messages.h"

namespace {

// Closes the descriptor on every way out of ReadBytes, including the exceptions thrown by
// cannotRead.
class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor() {
        if (_fd >= 0) ::close(_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return _fd; }

private:
    int _fd;
};

[[noreturn]] void cannotRead(const std::string& path, int error) {
    throw std::runtime_error("cannot read " + path + ": " + SystemErrorText(error));
}

}  // namespace

void RecordFile::Buffer::Reserve(uint64_t bytes) {
    if (bytes <= _capacity) return;
    // Whole records, aligned as new[] aligns, uninitialised.
    const uint64_t capacity = std::max(bytes, _capacity + _capacity / 2);
    std::unique_ptr<unsigned char[]> grown(new unsigned char[static_cast<size_t>(capacity)]);
    // The old bytes are copied, so a read in progress survives the growth.
    if (_capacity != 0) std::memcpy(grown.get(), _bytes.get(), static_cast<size_t>(_capacity));
    _bytes = std::move(grown);
    _capacity = capacity;
}

uint64_t RecordFile::ReadBytes(const std::string& path, Buffer& storage, uint64_t limit) {
    if (PackedFile::IsPacked(path)) {
        // A packed data file reads as the raw file it holds.
        const std::string raw = PackedFile::Read(path, limit == UINT64_MAX ? std::string::npos : static_cast<size_t>(limit));
        storage.Reserve(raw.size() + sizeof(LogEntryRep));
        std::memcpy(storage.Bytes(), raw.data(), raw.size());
        return raw.size();
    }
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) cannotRead(path, errno);
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) cannotRead(path, errno);
    (void)::posix_fadvise(file.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // A record more than the file holds, so its end is found without growing.
    storage.Reserve(std::min<uint64_t>(static_cast<uint64_t>(info.st_size), limit) + sizeof(LogEntryRep));
    // The file may still grow (the logger writing it): read to its end.
    uint64_t bytes = 0;
    while (bytes < limit) {
        // The buffer is full before the limit, so the file grew past its stat size; one more MiB
        // lets the read go on.
        if (bytes == storage.Capacity()) storage.Reserve(bytes + (1u << 20));
        unsigned char* into = storage.Bytes() + bytes;
        const uint64_t room = std::min<uint64_t>(storage.Capacity() - bytes, limit - bytes);
        const ssize_t got = ::read(file.Get(), into, static_cast<size_t>(room));
        // A read interrupted by a signal is retried.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) cannotRead(path, errno);
        // A read of 0 bytes is the end of the file.
        if (got == 0) break;
        bytes += static_cast<uint64_t>(got);
    }
    return bytes;
}

RecordFile::RecordFile(const std::string& path) { Read(path); }

void RecordFile::Read(const std::string& path) {
    _size = ReadBytes(path, _storage);
    // With records of 100 bytes, 250 bytes would give 2 records and 50 partial bytes.
    _count = static_cast<size_t>(_size / sizeof(LogEntryRep));
    _partialBytes = _size % sizeof(LogEntryRep);
}

bool RecordFile::IsPlausible(const LogEntryRep& record) {
    const TimeStamp epoch = record.Epoch;
    const uint32_t controller = record.Controller;
    const uint32_t state = record.LatchingControllerState;
    return epoch.MicroSeconds() >= 0 && epoch.MicroSeconds() < 1000000 && controller <= ControllerKinds::Latched &&
           state <= static_cast<uint32_t>(LatchingState::Loiter);
}

bool RecordFile::IsDataFile(const std::string& path, std::string& reason) {
    Buffer start;
    // A file shorter than a record passes only by its name, checked in its unpacked form.
    if (ReadBytes(path, start, sizeof(LogEntryRep)) < sizeof(LogEntryRep)) {
        if (DataDirectory::IsDataFileName(PackedFile::RawName(std::filesystem::path(path).filename().string())))
            return true;
        reason = "shorter than one record and not named as a data file";
        return false;
    }
    // Only the first record is judged; later ones are not read.
    if (IsPlausible(*start.Records())) return true;
    reason = "its first 280 bytes are not a record";
    return false;
}
