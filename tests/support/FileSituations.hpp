#pragma once
// Helpers for the tables of file situations (a file the user may not read, owned by
// another user, behind a link, a FIFO, on a full disk...) that the preset file, the
// settings file and the render tool's output are tested in.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace z808test {

// Root passes every permission check: rows about permissions only mean something to
// a user (CTest runs these suites as nobody too), and rows about another owner need
// root to set up.
inline bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// The user a root run hands "another user's" situations to.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

// For a child process of a root run: becomes nobody for good.
inline bool becomeNobody()
{
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNogroup) == 0 && ::setuid(kNobody) == 0;
}

// A fresh folder under $TMPDIR (or /tmp), removed with its contents; a folder made
// read-only by a test is made writable again first.
class ScratchDir {
public:
    ScratchDir()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/z808-files-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            dir = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                ::chmod(it->path().c_str(), 0700);
        ::chmod(dir.c_str(), 0700);
        std::filesystem::remove_all(dir, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return dir; }
    std::string operator/(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

inline std::string fileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void putBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What sits at a path, for the checks: "file", "link", "fifo", "device", "folder" or
// "nothing".
inline std::string kindAt(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return "nothing";
    if (S_ISLNK(st.st_mode))
        return "link";
    if (S_ISFIFO(st.st_mode))
        return "fifo";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "device";
    if (S_ISDIR(st.st_mode))
        return "folder";
    return "file";
}

inline unsigned modeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
}

// Runs `work` in a child process and returns its text. With `asNobody` the child first
// becomes the user nobody (the caller is root), so that files root made are another
// user's to it.
inline std::string inChild(const std::function<std::string()>& work, bool asNobody = false)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "<no pipe>";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (asNobody && !becomeNobody())
            ::_exit(3);
        const std::string text = work();
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t w = ::write(fds[1], text.data() + done, text.size() - done);
            if (w <= 0)
                ::_exit(4);
            done += static_cast<size_t>(w);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof(buf))) > 0)
        text.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<child failed with status " + std::to_string(status) + ">";
    return text;
}

// Makes the disk under `folder` full for the calling process: a small tmpfs mounted
// there in a mount namespace of its own (root), with what `fill` puts on it first and
// every byte left taken by a filler file; returns true. Without the rights to mount,
// every file this process (and what it starts) writes after `fill` is limited to
// `limitBytes` (when above 0) instead, which fails a larger write the same way; returns
// false. Call
// it in a child (inChild): the mount and the limit stay with that process.
inline bool makeDiskFull(const std::string& folder, const std::function<void()>& fill, long limitBytes)
{
    if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount("z808-full", folder.c_str(), "tmpfs", 0, "size=64k,mode=0777") == 0) {
        fill();
        const int fd = ::open((folder + "/.filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string block(4096, 'x');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
        }
        while (fd >= 0 && ::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
        return true;
    }
    fill();
    if (limitBytes <= 0)
        return false;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(limitBytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return false;
}

} // namespace z808test
