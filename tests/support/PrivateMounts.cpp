/*
 * Mounts are made inside a mount namespace of this process; each object records whether its own
 * mount succeeded and undoes only a mount it made.
 */
#include "PrivateMounts.h"

#include <sched.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>

bool PrivateMounts() {
    // The static initializer runs the unshare once per process. Making "/" recursively private
    // keeps later mounts from reaching the parent namespace.
    static const bool made =
        unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return made;
}

Tmpfs::Tmpfs(const std::string& path, const std::string& size)
    : _path(path),
      _mounted(PrivateMounts() && mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0) {}

Tmpfs::~Tmpfs() {
    if (_mounted) umount2(_path.c_str(), MNT_DETACH);
}

ReadOnlyBind::ReadOnlyBind(const std::string& path) : _path(path), _mounted(false) {
    if (!PrivateMounts() || mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
    _mounted = true;
    // If the read-only remount fails, the plain bind is removed again, so Mounted() ends false.
    if (mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) Remove();
}

void ReadOnlyBind::Remove() {
    if (_mounted) umount2(_path.c_str(), MNT_DETACH);
    _mounted = false;
}

void FillUpTo(const std::string& directory, size_t freeBytes) {
    const std::string filler = directory + "/filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, 'f');
        // Writes 4096-byte blocks until a write or flush fails on the full file system, then
        // shortens the filler by freeBytes.
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
        }
    }
    std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - freeBytes);
}
