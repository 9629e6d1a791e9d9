#ifndef TOOLS_PACKEDFILE_H
#define TOOLS_PACKEDFILE_H

#include <cstddef>
#include <string>
#include <vector>

// Closed data files are kept packed as one zstd frame each, named after the
// raw file with ".zst" added. Every reader takes a packed file as the raw
// file it holds. A pack in progress writes "….zst.new" first; a power cut may
// leave it, or leave a raw file beside its packed twin: readers ignore the
// first and take the raw file of the second.
namespace PackedFile {

extern const char* const Suffix;         // ".zst"
extern const char* const UnfinishedSuffix;  // ".zst.new"

bool IsPacked(const std::string& name);
bool IsUnfinished(const std::string& name);
// The raw file's name of a packed one; other names unchanged.
std::string RawName(const std::string& name);

// The data file names of a run as readers see them: unfinished packs left
// out, and a packed file left out where its raw twin is still there.
std::vector<std::string> Readable(const std::vector<std::string>& names);

// The content of a data file, packed (also unfinished) or raw: at most
// limit bytes of it.
// Throws std::runtime_error naming the file when it cannot be read or a
// packed file is damaged.
std::string Read(const std::string& path, size_t limit = std::string::npos);

// Writes the raw file at rawPath, whose content is raw, packed at the given
// zstd level to the open file outFd. Throws std::runtime_error on failure.
void Pack(const std::string& rawPath, const std::string& raw, int outFd, int level);

// Whether packing runs in this process (libzstd) or through the zstd program.
bool InProcess();

}  // namespace PackedFile

#endif
