/*
 * Reads data files whether they are raw or packed as a zstd frame, and packs a raw file into an
 * open descriptor. Read opens the path through File, which closes it on every exit, then chooses
 * by suffix: ".zst" and ".zst.new" names go to unpack, others to readRaw, and both stop at limit
 * bytes. With libzstd, unpack streams the frame through a decoder and Pack compresses the whole
 * content in one call with a checksum. Without it, both run the zstd program through Filter on the
 * file's descriptor. Readable hides unfinished packs and packed files whose raw twin is still
 * listed.
 */
#include "PackedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <stdexcept>

#include "SystemError.h"

#ifdef LOGGER_HAVE_LIBZSTD
#include <zstd.h>
#else
#include "Filter.h"
#endif

const char* const PackedFile::Suffix = ".zst";
const char* const PackedFile::UnfinishedSuffix = ".zst.new";

namespace {

// The size test comes first so the offset given to compare cannot wrap: "D1" against ".zst" is
// simply false.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Owns one read-only descriptor; the constructor throws with errno's text, so every File that
// exists holds an open fd, and copying is deleted so it is closed exactly once.
class File {
public:
    explicit File(const std::string& path) : _fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (_fd < 0) throw std::runtime_error("cannot read " + path + ": " + SystemErrorText(errno));
    }
    ~File() { close(_fd); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int Fd() const { return _fd; }

private:
    int _fd;
};

// Reads in 64 KiB pieces until limit bytes or end of file; with the default limit npos it reads
// the whole file. EINTR retries, any other error throws naming the path, and a failing fstat only
// loses the reservation.
std::string readRaw(const std::string& path, const File& file, size_t limit) {
    std::string bytes;
    // One allocation of the whole file: growing by appends costs the
    // packer more than zstd does.
    struct stat status {};
    if (fstat(file.Fd(), &status) == 0 && status.st_size > 0)
        bytes.reserve(std::min(limit, static_cast<size_t>(status.st_size)));
    char buffer[1 << 16];
    while (bytes.size() < limit) {
        // Each read asks for no more than what is left of the limit: with limit 100000 the reads
        // ask for 65536, then 34464, and the loop ends.
        const ssize_t n = read(file.Fd(), buffer, std::min(sizeof buffer, limit - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("cannot read " + path + ": " + SystemErrorText(errno));
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

#ifdef LOGGER_HAVE_LIBZSTD
// Loops because write may take fewer bytes than asked, advancing past each part written; EINTR
// retries.
void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("cannot write the packed file: " + SystemErrorText(errno));
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Unpacks as it reads, so a reader that wants only the first record reads
// only the start of the file.
std::string unpack(const std::string& path, const File& file, size_t limit) {
    // The decoder is freed on both the normal and the throwing path below.
    ZSTD_DStream* stream = ZSTD_createDStream();
    if (stream == nullptr) throw std::runtime_error("cannot unpack " + path + ": out of memory");
    std::string out;
    std::string in(ZSTD_DStreamInSize(), '\0');
    std::string chunk(ZSTD_DStreamOutSize(), '\0');
    // ZSTD_decompressStream returns 0 once a frame is complete and fully flushed.
    size_t pending = 1;  // nonzero until a frame ends
    bool ended = false;
    try {
        while (out.size() < limit && !ended) {
            const ssize_t n = read(file.Fd(), in.data(), in.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw std::runtime_error("cannot read " + path + ": " + SystemErrorText(errno));
            if (n == 0) break;
            // Only the first read is checked for a frame header; a declared content size, capped
            // at limit, is reserved, so a 10 MB frame read with limit 4096 reserves 4096.
            if (out.empty()) {
                const unsigned long long size = ZSTD_getFrameContentSize(in.data(), static_cast<size_t>(n));
                if (size != ZSTD_CONTENTSIZE_UNKNOWN && size != ZSTD_CONTENTSIZE_ERROR)
                    out.reserve(static_cast<size_t>(std::min<unsigned long long>(size, limit)));
            }
            ZSTD_inBuffer input{in.data(), static_cast<size_t>(n), 0};
            // Drains this read's input through the output chunk, stopping early once the limit is
            // reached.
            while (input.pos < input.size && out.size() < limit) {
                ZSTD_outBuffer output{chunk.data(), chunk.size(), 0};
                pending = ZSTD_decompressStream(stream, &output, &input);
                if (ZSTD_isError(pending))
                    throw std::runtime_error("cannot unpack " + path + ": " + ZSTD_getErrorName(pending));
                out.append(chunk.data(), output.pos);
            }
            // Ends the read loop only when a whole frame is decoded and this read's input is used
            // up.
            ended = pending == 0 && input.pos == input.size;
        }
        // What is left in the decoder's window once the input has ended.
        while (out.size() < limit && pending != 0) {
            ZSTD_inBuffer input{nullptr, 0, 0};
            ZSTD_outBuffer output{chunk.data(), chunk.size(), 0};
            pending = ZSTD_decompressStream(stream, &output, &input);
            if (ZSTD_isError(pending))
                throw std::runtime_error("cannot unpack " + path + ": " + ZSTD_getErrorName(pending));
            // No output while a frame is unfinished means the decoder needs input that will not
            // come; breaking lets the cut-short test below report it.
            if (output.pos == 0) break;
            out.append(chunk.data(), output.pos);
        }
    } catch (...) {
        ZSTD_freeDStream(stream);
        throw;
    }
    ZSTD_freeDStream(stream);
    // Input ran out before the frame ended; stopping because the limit was reached is not an
    // error, so a short read of a long file succeeds.
    if (out.size() < limit && pending != 0) throw std::runtime_error("cannot unpack " + path + ": it is cut short");
    // Whole chunks are appended, so the output can pass the limit by up to one chunk; this trims
    // it.
    if (out.size() > limit) out.resize(limit);
    return out;
}
#else
// An absolute path, so no search of PATH is involved.
const char* const ZstdProgram = "/usr/bin/zstd";

std::string unpack(const std::string& path, const File& file, size_t limit) {
    try {
        // Decompresses to standard output quietly; the program's error is rethrown with the file's
        // path in front.
        return Filter::Output({ZstdProgram, "-d", "-c", "-q"}, file.Fd(), limit);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("cannot unpack " + path + ": " + e.what());
    }
}
#endif

}  // namespace

bool PackedFile::IsPacked(const std::string& name) { return endsWith(name, Suffix); }

bool PackedFile::IsUnfinished(const std::string& name) { return endsWith(name, UnfinishedSuffix); }

// Strips ".zst" from a packed name, so "D7.zst" gives "D7"; "D7.zst.new" does not end in ".zst"
// and comes back unchanged.
std::string PackedFile::RawName(const std::string& name) {
    return IsPacked(name) ? name.substr(0, name.size() - std::string(Suffix).size()) : name;
}

// Keeps the input order. For names D1, D1.zst, D2.zst and D3.zst.new it keeps D1 and D2.zst: the
// unfinished pack goes, and D1.zst goes because D1 is there.
std::vector<std::string> PackedFile::Readable(const std::vector<std::string>& names) {
    const std::set<std::string> all(names.begin(), names.end());
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        if (IsUnfinished(name)) continue;
        if (IsPacked(name) && all.count(RawName(name)) != 0) continue;
        kept.push_back(name);
    }
    return kept;
}

std::string PackedFile::Read(const std::string& path, size_t limit) {
    const File file(path);
    // Unfinished files hold zstd data too, so they also go through unpack.
    return IsPacked(path) || IsUnfinished(path) ? unpack(path, file, limit) : readRaw(path, file, limit);
}

bool PackedFile::InProcess() {
#ifdef LOGGER_HAVE_LIBZSTD
    return true;
#else
    return false;
#endif
}

// The destination is sized by ZSTD_compressBound, so one call always has room; the context is
// freed before the error test so both outcomes release it, and nothing is written unless
// compression succeeded.
void PackedFile::Pack(const std::string& rawPath, const std::string& raw, int outFd, int level) {
#ifdef LOGGER_HAVE_LIBZSTD
    ZSTD_CCtx* context = ZSTD_createCCtx();
    if (context == nullptr) throw std::runtime_error("cannot pack " + rawPath + ": out of memory");
    std::string packed(ZSTD_compressBound(raw.size()), '\0');
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    // The frame carries its content's checksum, so a damaged packed file
    // is found by any reader, not only by the manifest.
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    const size_t size = ZSTD_compress2(context, packed.data(), packed.size(), raw.data(), raw.size());
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(size)) throw std::runtime_error("cannot pack " + rawPath + ": " + ZSTD_getErrorName(size));
    writeAll(outFd, packed.data(), size);
#else
    (void)raw;  // the program reads the file itself
    const File file(rawPath);
    try {
        // The program reads rawPath itself; "--check" asks for the same frame checksum as the
        // library path, and level 1 becomes "-1".
        Filter::Into({ZstdProgram, "-q", "-c", "--check", "-" + std::to_string(level)}, file.Fd(), outFd);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("cannot pack " + rawPath + ": " + e.what());
    }
#endif
}
