#pragma once
// A file written beside its target that takes the target's name only when it
// is complete and on the disk, so a write that fails or is cut short leaves
// the old file as it was and nothing else behind, however the process ends.
//
// Where the file system allows it the new file has no name at all until the
// end (O_TMPFILE): killed at any moment, even by SIGKILL, the process leaves
// nothing, because the kernel frees an unnamed file with its last descriptor.
// Elsewhere it is "TARGET.partNNNNNN", locked (flock) for as long as it is
// open: it is removed on every end this process sees (discard, the
// destructor, SIGINT/SIGTERM/SIGHUP where nobody else handles them), and
// whatever a killed writer left is removed by the next ReplacingFile in that
// directory, which can take the lock of a dead writer's file but never of a
// live one's.

#include <cstddef>
#include <filesystem>
#include <string>

namespace qv::platform {

class ReplacingFile {
public:
    // Creates the temporary file in target's directory; ok() tells whether
    // that worked, and error() then gives the errno.
    explicit ReplacingFile(std::filesystem::path target);
    // Without a commit the temporary file goes; the target is untouched.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    int error() const { return error_; }
    int fd() const { return fd_; }
    const std::filesystem::path& target() const { return target_; }
    // Writes all of `bytes` at the file's position; false with error() set.
    bool write(const void* bytes, size_t count);
    // The temporary file's name while it has one (the named way), else empty.
    const std::filesystem::path& temporaryPath() const { return named_; }

    enum class Existing { Replace, Keep };
    // Flushes the file to the disk and gives it the target's name, replacing
    // an existing file (Replace) or failing with EEXIST when there is one
    // (Keep: what a name that must never overwrite needs). Closes the file
    // either way; false with error() set when it failed, and then the
    // temporary file is gone too.
    bool commit(Existing existing = Existing::Replace);
    // Drops the temporary file now.
    void discard();

    // Removes the temporary files ("NAME.partNNNNNN", six digits) in
    // `directory` that no live writer holds; the count removed.
    static int removeStale(const std::filesystem::path& directory);

    // For tests: with this alive, new files take the named way, as on a file
    // system without unnamed files.
    class NamedOnly {
    public:
        NamedOnly();
        ~NamedOnly();
        NamedOnly(const NamedOnly&) = delete;
        NamedOnly& operator=(const NamedOnly&) = delete;
    };

private:
    bool openNamed();
    int publishReplacing();
    void close();
    bool fail(int err);

    std::filesystem::path target_;
    std::filesystem::path named_;
    int fd_ = -1;
    int error_ = 0;
    int slot_ = -1;  // in the signal handler's list of named files
};

}  // namespace qv::platform
