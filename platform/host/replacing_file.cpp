#include "platform/host/replacing_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>

namespace qv::platform {

namespace {

std::atomic<int> namedOnly{0};

// The named files this process has open, for the signal handler: plain
// buffers, so the handler touches nothing but memory and unlink().
constexpr int SLOTS = 16;
struct Slot {
    std::atomic<bool> used{false};
    char path[PATH_MAX]{};
};
std::array<Slot, SLOTS> slots;
constexpr std::array<int, 3> CLEANED_SIGNALS{SIGINT, SIGTERM, SIGHUP};

extern "C" void removeNamedAndDie(int sig) {
    for (Slot& s : slots) {
        if (s.used.load()) ::unlink(s.path);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Only where the signal would end the process without a word: a program
// with its own handler (the tracker's window) ends its saves itself. Looked
// at for every named file, as the program may change its mind meanwhile.
void installHandlers() {
    for (int sig : CLEANED_SIGNALS) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;
        struct sigaction act {};
        act.sa_handler = removeNamedAndDie;
        sigemptyset(&act.sa_mask);
        for (int other : CLEANED_SIGNALS) sigaddset(&act.sa_mask, other);
        ::sigaction(sig, &act, nullptr);
    }
}

int takeSlot(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    installHandlers();
    for (int i = 0; i < SLOTS; ++i) {
        Slot& s = slots[size_t(i)];
        if (s.used.load()) continue;
        std::memcpy(s.path, path.c_str(), path.size() + 1);
        bool expected = false;
        if (s.used.compare_exchange_strong(expected, true)) return i;
    }
    return -1;
}

void releaseSlot(int& slot) {
    if (slot >= 0) slots[size_t(slot)].used.store(false);
    slot = -1;
}

std::filesystem::path directoryOf(const std::filesystem::path& target) {
    const auto parent = target.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

std::filesystem::path freshName(const std::filesystem::path& target) {
    thread_local std::mt19937 engine{std::random_device{}()};
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06u", unsigned(engine() % 1000000));
    std::filesystem::path name = target;
    name += std::string(".part") + digits;
    return name;
}

bool isTemporaryName(std::string_view name) {
    const size_t at = name.rfind(".part");
    if (at == std::string_view::npos || at == 0) return false;
    // Exactly our six digits: a user's "backup.part1" is not ours to judge.
    const std::string_view digits = name.substr(at + 5);
    if (digits.size() != 6) return false;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void syncDirectory(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// An unnamed file's first name: through /proc (any user), else by the
// descriptor itself (needs CAP_DAC_READ_SEARCH).
int linkUnnamed(int fd, const std::filesystem::path& name) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int err = errno;
    if (err == EEXIST) return err;
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return errno == EEXIST ? EEXIST : err;
}

// The unnamed file's way onto a name that may exist: a link under a name of
// its own, then a rename over the target. Between the two the file has that
// second name, and a SIGKILL there would leave it behind; so both steps run
// in a child of their own (vfork: no copy of this process), which finishes
// them even when this process is killed meanwhile, with every signal held
// off. 0 or the errno.
int publishInChild(const char* proc, const char* name, const char* target) {
    const pid_t pid = ::vfork();
    if (pid == 0) {
        int err = 0;
        if (::linkat(AT_FDCWD, proc, AT_FDCWD, name, AT_SYMLINK_FOLLOW) != 0) {
            err = errno;
        } else if (::rename(name, target) != 0) {
            err = errno;
            ::unlink(name);
        }
        ::_exit(err);
    }
    if (pid < 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -2;  // reaped elsewhere (SIGCHLD ignored): the caller looks for itself
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : EIO;
}

// Moves a named file onto a name that must not exist yet.
int renameKeeping(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a second link fails the same way.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

ReplacingFile::NamedOnly::NamedOnly() { ++namedOnly; }
ReplacingFile::NamedOnly::~NamedOnly() { --namedOnly; }

ReplacingFile::ReplacingFile(std::filesystem::path target) : target_(std::move(target)) {
    const auto dir = directoryOf(target_);
    removeStale(dir);
    if (namedOnly.load() == 0) {
        fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            // Locked too, for the moment it has a name at the end.
            ::flock(fd_, LOCK_EX);
            return;
        }
        // Only a file system (or kernel) without unnamed files takes the
        // named way; any other failure is the target directory's own.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            error_ = errno;
            return;
        }
    }
    openNamed();
}

bool ReplacingFile::openNamed() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto name = freshName(target_);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(errno);
        }
        // Another writer's clean-up may have taken the file between the
        // create and the lock: then it is gone and a new name is needed.
        struct stat mine {}, there {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &mine) != 0 || ::stat(name.c_str(), &there) != 0 ||
            !sameFile(mine, there)) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        named_ = name;
        slot_ = takeSlot(name.string());
        return true;
    }
    return fail(EEXIST);
}

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::write(const void* bytes, size_t count) {
    const auto* at = static_cast<const char*>(bytes);
    while (fd_ >= 0 && count > 0) {
        const ssize_t n = ::write(fd_, at, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        at += n;
        count -= size_t(n);
    }
    return fd_ >= 0;
}

bool ReplacingFile::fail(int err) {
    error_ = err;
    discard();
    return false;
}

void ReplacingFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    named_.clear();
    releaseSlot(slot_);
}

void ReplacingFile::discard() {
    // Unlinked while still locked, so no clean-up elsewhere races with it.
    if (!named_.empty()) ::unlink(named_.c_str());
    close();
}

bool ReplacingFile::commit(Existing existing) {
    if (fd_ < 0) {
        if (error_ == 0) error_ = EBADF;
        return false;
    }
    if (::fdatasync(fd_) != 0) return fail(errno);
    if (!named_.empty()) {
        const int err = existing == Existing::Keep ? renameKeeping(named_, target_)
                        : ::rename(named_.c_str(), target_.c_str()) == 0 ? 0
                                                                          : errno;
        if (err != 0) return fail(err);
        named_.clear();  // it is the target now
    } else if (existing == Existing::Keep) {
        // A link fails on an existing name: no name is ever overwritten.
        if (const int err = linkUnnamed(fd_, target_); err != 0) return fail(err);
    } else if (const int err = publishReplacing(); err != 0) {
        return fail(err);
    }
    syncDirectory(directoryOf(target_));
    close();
    return true;
}

int ReplacingFile::publishReplacing() {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    sigset_t all, old;
    sigfillset(&all);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto name = freshName(target_);
        ::pthread_sigmask(SIG_SETMASK, &all, &old);
        int err = publishInChild(proc.c_str(), name.c_str(), target_.c_str());
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (err == -2) {
            struct stat mine {}, there {};
            err = ::fstat(fd_, &mine) == 0 && ::stat(target_.c_str(), &there) == 0 && sameFile(mine, there) ? 0 : EIO;
        }
        if (err == EEXIST) continue;
        if (err == -1 || err == ENOENT) {
            // No child to be had, or no /proc: the two steps here, with the
            // catchable signals held off at least.
            ::pthread_sigmask(SIG_SETMASK, &all, &old);
            err = linkUnnamed(fd_, name);
            if (err == 0 && ::rename(name.c_str(), target_.c_str()) != 0) {
                err = errno;
                ::unlink(name.c_str());
            }
            ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
            if (err == EEXIST) continue;
        }
        return err;
    }
    return EEXIST;
}

int ReplacingFile::removeStale(const std::filesystem::path& directory) {
    DIR* d = ::opendir(directory.c_str());
    if (!d) return 0;
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        if (!isTemporaryName(e->d_name)) continue;
        const auto path = directory / e->d_name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {}, there {};
        // A live writer holds the lock; a file that was replaced meanwhile
        // is somebody else's to judge.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::stat(path.c_str(), &there) == 0 && sameFile(held, there) && ::unlink(path.c_str()) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    ::closedir(d);
    return removed;
}

}  // namespace qv::platform
