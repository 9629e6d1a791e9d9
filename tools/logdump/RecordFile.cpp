#include "RecordFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "DataDirectory.h"
#include "PackedFile.h"
#include "SystemError.h"
#include "Messages.h"

namespace {

// A packed data file reads as the raw file it holds.
std::string readAll(const std::string& path, size_t limit) { return PackedFile::Read(path, limit); }

}  // namespace

RecordFile::RecordFile(const std::string& path) : _size(0), _partialBytes(0) {
    const std::string bytes = readAll(path, std::string::npos);
    _size = bytes.size();
    _records.resize(bytes.size() / sizeof(LogEntryRep));
    if (!_records.empty())
        std::memcpy(static_cast<void*>(_records.data()), bytes.data(), _records.size() * sizeof(LogEntryRep));
    _partialBytes = bytes.size() % sizeof(LogEntryRep);
}

bool RecordFile::IsPlausible(const LogEntryRep& record) {
    const TimeStamp epoch = record.Epoch;
    const uint32_t controller = record.Controller;
    const uint32_t state = record.LatchingControllerState;
    return epoch.MicroSeconds() >= 0 && epoch.MicroSeconds() < 1000000 && controller <= ControllerKinds::Latched &&
           state <= static_cast<uint32_t>(LatchingState::Loiter);
}

bool RecordFile::IsDataFile(const std::string& path, std::string& reason) {
    const std::string start = readAll(path, sizeof(LogEntryRep));
    if (start.size() < sizeof(LogEntryRep)) {
        const std::string name = PackedFile::RawName(std::filesystem::path(path).filename().string());
        if (DataDirectory::IsDataFileName(name)) return true;
        reason = "shorter than one record and not named as a data file";
        return false;
    }
    LogEntryRep first;
    std::memcpy(static_cast<void*>(&first), start.data(), sizeof first);
    if (IsPlausible(first)) return true;
    reason = "its first 280 bytes are not a record";
    return false;
}
