#ifndef TOOLS_RECORDFILE_H
#define TOOLS_RECORDFILE_H

#include <cstdint>
#include <memory>
#include <string>

#include "Messages.h"

// A data file read back: its whole records, and how many bytes follow the
// last of them (a record cut short). The file's bytes go straight into the
// record array, sized from the file; one RecordFile read file after file
// keeps its array, so a directory costs one allocation.
class RecordFile {
public:
    // The records, in file order; valid until the next Read.
    struct Span {
        const LogEntryRep* first;
        size_t count;
        const LogEntryRep* begin() const { return first; }
        const LogEntryRep* end() const { return first + count; }
        size_t size() const { return count; }
        bool empty() const { return count == 0; }
        const LogEntryRep& operator[](size_t k) const { return first[k]; }
    };

    // Room for a file's bytes, left uninitialised: the file fills it.
    class Buffer {
    public:
        // At least this many bytes; what was in it is kept.
        void Reserve(uint64_t bytes);
        unsigned char* Bytes() { return _bytes.get(); }
        const LogEntryRep* Records() const { return reinterpret_cast<const LogEntryRep*>(_bytes.get()); }
        uint64_t Capacity() const { return _capacity; }

    private:
        std::unique_ptr<unsigned char[]> _bytes;
        uint64_t _capacity = 0;
    };

    RecordFile() = default;
    // Reads the whole file; throws std::runtime_error with the system's text.
    explicit RecordFile(const std::string& path);
    // Reads another file in place of the one held.
    void Read(const std::string& path);

    Span Records() const { return {_storage.Records(), _count}; }
    uint64_t Size() const { return _size; }
    uint64_t PartialBytes() const { return _partialBytes; }

    // The one way a data file's bytes come in: all of them (at most limit),
    // into storage, grown to hold them. Returns the number of bytes. Throws
    // std::runtime_error with the system's text.
    static uint64_t ReadBytes(const std::string& path, Buffer& storage, uint64_t limit = UINT64_MAX);

    // Whether a record can be one the logger wrote: microseconds within a
    // second, a controller and a state it knows (0 for a cleared record).
    static bool IsPlausible(const LogEntryRep& record);
    // Whether the file is a data file: its first record is plausible, or,
    // shorter than a record, it is named as a data file. Otherwise reason
    // says why not. Throws std::runtime_error when it cannot be read.
    static bool IsDataFile(const std::string& path, std::string& reason);

private:
    Buffer _storage;  // never shrinks
    size_t _count = 0;
    uint64_t _size = 0;
    uint64_t _partialBytes = 0;
};

#endif
