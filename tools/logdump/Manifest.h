#ifndef TOOLS_MANIFEST_H
#define TOOLS_MANIFEST_H

#include <map>
#include <string>

// A run's list of files with their SHA-256, in the format of sha256sum
// ("<64 hex digits>  <name>" per line): the buoy's own "MANIFEST.sha256" of
// its packed files, and the shore's "CONFIRMED.sha256" of the files it
// verified, brought back beside it.
namespace Manifest {

extern const char* const FileName;           // "MANIFEST.sha256"
extern const char* const ConfirmationName;   // "CONFIRMED.sha256"

typedef std::map<std::string, std::string> Entries;  // name -> hex digest

// The entries of a manifest file; none when it does not exist. Lines that
// are not of the format are skipped.
Entries Read(const std::string& path);

// Replaces the file at path atomically: a whole new list or the old one,
// whenever the power is cut. Throws std::runtime_error.
void Write(const std::string& path, const Entries& entries);

// The SHA-256 of a file in hex (through coreutils' sha256sum).
std::string Sha256(const std::string& path);

// Makes a rename or removal in a directory survive a power cut.
void SyncDirectory(const std::string& directory);

}  // namespace Manifest

#endif
