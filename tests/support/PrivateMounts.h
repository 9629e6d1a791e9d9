#ifndef TESTS_PRIVATEMOUNTS_H
#define TESTS_PRIVATEMOUNTS_H

#include <cstddef>
#include <string>

// Mounts made in a mount namespace of this test process alone: they vanish
// with it and the machine never sees them. Each needs root, or a user
// namespace in which the test runs as root; where they cannot be made,
// Mounted() is false and the test skips.

// Moves this process into a mount namespace of its own, once; true when it is.
bool PrivateMounts();

// A tmpfs of the given size ("1m") over path.
class Tmpfs {
public:
    Tmpfs(const std::string& path, const std::string& size);
    ~Tmpfs();
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;
    bool Mounted() const { return _mounted; }

private:
    std::string _path;
    bool _mounted;
};

// path bound over itself read-only: root writes there no more either.
class ReadOnlyBind {
public:
    explicit ReadOnlyBind(const std::string& path);
    ~ReadOnlyBind() { Remove(); }
    ReadOnlyBind(const ReadOnlyBind&) = delete;
    ReadOnlyBind& operator=(const ReadOnlyBind&) = delete;
    bool Mounted() const { return _mounted; }
    // Makes path writable again.
    void Remove();

private:
    std::string _path;
    bool _mounted;
};

// Fills the file system of directory up to about freeBytes, with a file
// named "filler" there.
void FillUpTo(const std::string& directory, size_t freeBytes);

#endif
