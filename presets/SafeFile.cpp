#include "presets/SafeFile.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace z808 {

namespace {

std::string errnoText(int e)
{
    return std::strerror(e);
}

void setError(std::string* error, std::string text)
{
    if (error != nullptr)
        *error = std::move(text);
}

// All of `data`: at offset `at` when that is not negative, else where the file stands.
bool writeAll(int fd, const char* data, size_t size, off_t at = -1)
{
    while (size > 0) {
        const ssize_t w = at < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, at);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = EIO;
            return false;
        }
        data += w;
        size -= static_cast<size_t>(w);
        if (at >= 0)
            at += w;
    }
    return true;
}

// Copies `size` bytes from the start of `from` to `to`: at offset 0 when `seekable`,
// else as a stream.
bool copyContent(int from, int to, off_t size, bool seekable)
{
    char buf[65536];
    for (off_t at = 0; at < size;) {
        const ssize_t n = ::pread(from, buf, sizeof(buf), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        if (!writeAll(to, buf, static_cast<size_t>(n), seekable ? at : -1))
            return false;
        at += n;
    }
    return true;
}

// Makes a rename durable; a failure here cannot undo it, so it is not reported.
void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// An unnamed file for content that cannot be written beside its target; it vanishes
// with its descriptor.
int anonymousFile()
{
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || dir[0] != '/')
        dir = "/tmp";
    const int fd = ::open(dir, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    std::string pattern = std::string(dir) + "/z808-XXXXXX";
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(pattern.c_str());
    return named;
}

// The temporary file of the write in progress, for the interrupt handler: a fixed
// buffer, since a handler may only make async-signal-safe calls.
std::atomic<bool> cleanupInstalled{false};
char pendingTemp[4096];
volatile sig_atomic_t tempPending = 0;

void setPending(const std::string& path)
{
    if (!cleanupInstalled.load())
        return;
    tempPending = 0;
    if (path.size() < sizeof(pendingTemp)) {
        std::memcpy(pendingTemp, path.c_str(), path.size() + 1);
        tempPending = 1;
    }
}

void clearPending()
{
    tempPending = 0;
}

extern "C" void removePendingAndDie(int sig)
{
    if (tempPending)
        ::unlink(pendingTemp);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// A temporary file of ours: "." NAME ".tmp-" PID "-" SERIAL, as SafeWriter names them.
// Returns its process id, or 0 for any other name.
pid_t temporaryOwner(const char* name)
{
    if (name[0] != '.')
        return 0;
    const char* tag = std::strstr(name + 1, ".tmp-");
    if (tag == nullptr || tag == name + 1)
        return 0;
    const char* p = tag + 5;
    long long pid = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9' && pid < (1LL << 31))
        pid = pid * 10 + (*p++ - '0');
    if (p == digits || *p != '-' || pid <= 0 || pid >= (1LL << 31))
        return 0;
    const char* serial = ++p;
    while (*p >= '0' && *p <= '9')
        ++p;
    return p != serial && *p == '\0' ? static_cast<pid_t>(pid) : 0;
}

// Temporary files that a writer of ours left when it was killed mid-write: named as
// ours, owned by this user, their process gone, and untouched for a minute (a process
// of another PID namespace or machine sharing the folder keeps writing its own).
void removeStaleTemporaries(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    const int dfd = ::dirfd(dir);
    const time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t pid = temporaryOwner(entry->d_name);
        if (pid == 0 || pid == ::getpid())
            continue;
        struct stat st;
        if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || now - st.st_mtime < 60)
            continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        ::unlinkat(dfd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// What a lock waiter and the change that started it share.
struct LockWait {
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    bool locked = false;
    bool abandoned = false;
};

// Keeps the code holding this function (the plugin, or the program) loaded until the
// process ends: a lock waiter left behind returns into it whenever the lock comes free,
// even after a host has unloaded the plugin.
void keepThisCodeLoaded()
{
    Dl_info info;
    if (::dladdr(reinterpret_cast<void*>(&keepThisCodeLoaded), &info) != 0 && info.dli_fname != nullptr)
        ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace

ReadStatus readRegularFile(const std::string& path, std::string& content, size_t maxBytes, std::string* error)
{
    content.clear();
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        struct stat st;
        if ((e == ENOENT || e == ENOTDIR) && ::lstat(path.c_str(), &st) != 0) {
            setError(error, errnoText(e));
            return ReadStatus::Missing;
        }
        setError(error, e == ENOENT ? "broken symbolic link" : errnoText(e));
        return ReadStatus::Unreadable;
    }
    struct stat st;
    ReadStatus status = ReadStatus::Ok;
    if (::fstat(fd, &st) != 0) {
        setError(error, errnoText(errno));
        status = ReadStatus::Unreadable;
    } else if (!S_ISREG(st.st_mode)) {
        setError(error, S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file");
        status = ReadStatus::Unreadable;
    } else if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        setError(error, errnoText(EFBIG));
        status = ReadStatus::Unreadable;
    } else {
        content.reserve(static_cast<size_t>(st.st_size));
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof(buf));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                setError(error, errnoText(errno));
                status = ReadStatus::Unreadable;
                break;
            }
            if (n == 0)
                break;
            // The file may grow while it is read.
            if (content.size() + static_cast<size_t>(n) > maxBytes) {
                setError(error, errnoText(EFBIG));
                status = ReadStatus::Unreadable;
                break;
            }
            content.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    if (status != ReadStatus::Ok)
        content.clear();
    return status;
}

SafeWriter::~SafeWriter()
{
    abandon();
}

bool SafeWriter::open(const std::string& path, bool regularOnly, std::string& error)
{
    abandon();
    if (path.empty()) {
        error = errnoText(ENOENT);
        return false;
    }
    // Follow a link to what it names, as writing to it would.
    std::string real = path;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr) {
            error = errno == ENOENT ? "broken symbolic link" : errnoText(errno);
            return false;
        }
        real = resolved;
        std::free(resolved);
    }

    const bool exists = ::stat(real.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        error = errnoText(errno);
        return false;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        error = "is a directory";
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        if (regularOnly) {
            error = "not a regular file";
            return false;
        }
        // A device or FIFO is a stream to write into, never a file to replace.
        target = ::open(real.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (target < 0) {
            error = errnoText(errno);
            return false;
        }
        if (::lseek(target, 0, SEEK_SET) == 0) {
            mode = Mode::Direct;
            out = target;
            targetPath = real;
            return true;
        }
        out = anonymousFile();
        if (out < 0) {
            error = errnoText(errno);
            abandon();
            return false;
        }
        mode = Mode::Stream;
        targetPath = real;
        return true;
    }
    if (exists) {
        // Refuse what the user may not write: replacing it would only need the folder.
        target = ::open(real.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (target < 0) {
            error = errnoText(errno);
            return false;
        }
    }

    // The temporary file sits beside the target so that the rename stays on one file
    // system. open() with O_EXCL rather than mkstemp: the kernel applies the umask,
    // which a process with threads cannot read safely.
    static std::atomic<unsigned> serial{0};
    const size_t slash = real.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : real.substr(0, slash);
    const std::string base = slash == std::string::npos ? real : real.substr(slash + 1);
    const std::string prefix = (slash == std::string::npos ? "" : folder + "/") + "." + base + ".tmp-";
    removeStaleTemporaries(folder);
    int fd = -1;
    int e = EEXIST;
    for (int attempt = 0; attempt < 100 && fd < 0 && e == EEXIST; ++attempt) {
        tempPath = prefix + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        fd = ::open(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        e = fd < 0 ? errno : 0;
    }
    if (fd >= 0) {
        setPending(tempPath);
        if (exists) {
            // Owner first: a change of owner clears the set-id bits the mode may carry.
            if (::fchown(fd, st.st_uid, st.st_gid) != 0 &&
                ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
                // Only root keeps another owner; the user's own group is kept when it can be.
            }
            ::fchmod(fd, st.st_mode & 07777);
            ::close(target);
            target = -1;
        }
        mode = Mode::Replace;
        out = fd;
        targetPath = real;
        return true;
    }
    tempPath.clear();

    // A folder that takes no new file, holding a file that may be written: gather the
    // content elsewhere and copy it over once it is complete.
    if (exists && (e == EACCES || e == EPERM || e == EROFS)) {
        out = anonymousFile();
        if (out >= 0) {
            mode = Mode::InPlace;
            targetPath = real;
            return true;
        }
        e = errno;
    }
    error = errnoText(e);
    abandon();
    return false;
}

bool SafeWriter::write(std::string_view data, std::string& error)
{
    if (out < 0) {
        error = "file is not open";
        return false;
    }
    if (!writeAll(out, data.data(), data.size())) {
        error = errnoText(errno);
        return false;
    }
    return true;
}

bool SafeWriter::commit(std::string& error)
{
    bool ok = false;
    switch (mode) {
    case Mode::Closed:
        error = "file is not open";
        return false;
    case Mode::Replace: {
        ok = ::fsync(out) == 0;
        // A network file system may report a failed write only when the file closes.
        const int fd = out;
        out = -1;
        ok = (::close(fd) == 0) && ok;
        ok = ok && ::rename(tempPath.c_str(), targetPath.c_str()) == 0;
        if (ok) {
            clearPending();
            tempPath.clear();
            const size_t slash = targetPath.rfind('/');
            syncFolder(slash == std::string::npos ? "." : targetPath.substr(0, slash + 1));
        }
        break;
    }
    case Mode::InPlace: {
        const off_t size = ::lseek(out, 0, SEEK_END);
        ok = size >= 0;
        // Reserve the space first, so that a full disk stops the write before the old
        // content is touched. File systems without the call go on without the check.
        if (ok && size > 0) {
            const int r = ::posix_fallocate(target, 0, size);
            if (r != 0 && r != EOPNOTSUPP && r != EINVAL) {
                errno = r;
                ok = false;
            }
        }
        ok = ok && copyContent(out, target, size, true) && ::ftruncate(target, size) == 0 &&
             ::fsync(target) == 0;
        break;
    }
    case Mode::Stream: {
        const off_t size = ::lseek(out, 0, SEEK_END);
        ok = size >= 0 && copyContent(out, target, size, false);
        break;
    }
    case Mode::Direct:
        // Devices such as /dev/null take no fsync.
        ok = ::fsync(target) == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP;
        break;
    }
    if (!ok)
        error = errnoText(errno);
    abandon();
    return ok;
}

void SafeWriter::abandon()
{
    if (out >= 0 && out != target)
        ::close(out);
    if (target >= 0)
        ::close(target);
    out = target = -1;
    if (!tempPath.empty()) {
        ::unlink(tempPath.c_str());
        clearPending();
        tempPath.clear();
    }
    mode = Mode::Closed;
    targetPath.clear();
}

bool writeFileSafely(const std::string& path, std::string_view content, std::string* error)
{
    SafeWriter w;
    std::string why;
    const bool ok = w.open(path, true, why) && w.write(content, why) && w.commit(why);
    if (!ok)
        setError(error, why);
    return ok;
}

void removeTemporaryFileOnInterrupt()
{
    cleanupInstalled = true;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction sa {};
        sa.sa_handler = removePendingAndDie;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

ChangeLock::ChangeLock(const std::string& path, int patienceMs)
{
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR))
        return;  // taken at once, or no locks on this file system

    // Another program holds it. A blocking flock waits in the kernel's queue, where the
    // lock is handed on when it comes free, but has no time limit: it runs on a thread of
    // its own, through a second descriptor of the same open file, and is left behind
    // when our patience ends (it lets the lock go at once if it gets it later).
    const int waiterFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (waiterFd < 0) {
        held = false;
        return;
    }
    auto wait = std::make_shared<LockWait>();
    try {
        std::thread([wait, waiterFd] {
            int r;
            do
                r = ::flock(waiterFd, LOCK_EX);
            while (r != 0 && errno == EINTR);
            {
                const std::lock_guard<std::mutex> lock(wait->m);
                if (wait->abandoned && r == 0)
                    ::flock(waiterFd, LOCK_UN);
                wait->finished = true;
                wait->locked = r == 0;
            }
            wait->done.notify_all();
            ::close(waiterFd);
        }).detach();
    } catch (...) {
        ::close(waiterFd);
        held = false;
        return;
    }
    std::unique_lock<std::mutex> lock(wait->m);
    if (wait->done.wait_for(lock, std::chrono::milliseconds(patienceMs), [&] { return wait->finished; }))
        return;  // held, or the wait failed as on a file system without locks
    wait->abandoned = true;
    lock.unlock();
    held = false;
    ::close(fd);
    fd = -1;
    keepThisCodeLoaded();
}

ChangeLock::~ChangeLock()
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace z808
