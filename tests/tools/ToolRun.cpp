/*
 * Runs the tool under test in a child process and collects its status, output and peak memory for
 * the tests. runTool forks, redirects, waits and then reads back what the child wrote, while
 * startTool and waitTool split starting and waiting so a test can act in between. Both ways
 * prepare the environment and the tool path before the fork and share execTool and decodeStatus.
 * The remaining helpers read WAV files and manage temporary folders and text files.
 */
#include "tools/ToolRun.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <pty.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/FileSituations.hpp"

extern char** environ;

namespace z808tooltest {

namespace {

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& x) {
            // The "=" is part of the comparison, so HOME=/tmp replaces HOME but HOMEDIR=/tmp does
            // not.
            return x.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The tool under test; a run as another user may point to a copy it can reach.
std::string toolPath()
{
    const char* copy = std::getenv("Z808_RENDER_TOOL");
    return copy != nullptr ? copy : Z808_RENDER_TOOL;
}

// Runs in the child after fork: only exec-safe work.
[[noreturn]] void execTool(const std::string& tool, const std::vector<std::string>& args,
                           const std::vector<std::string>& env)
{
    // The arrays only borrow the strings' memory, which lasts until execve replaces the process.
    std::vector<char*> argv, envp;
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // execve finds the end of each array by its null pointer. It returns only on failure, and the
    // child then exits with 127.
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execve(tool.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

std::string slurp(std::FILE* f)
{
    std::string s;
    // The child's descriptor shares this file's offset, which its writes have moved to the end.
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        s.append(buf, n);
    return s;
}

// Signal 9 gives 137, as a shell reports it.
int decodeStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

ToolResult runTool(const std::vector<std::string>& args, const RunOptions& options)
{
    ToolResult result;
    const std::vector<std::string> env = mergedEnvironment(options.env);
    const std::string tool = toolPath();
    // Files, unlike pipes, take any amount of output without the parent reading along.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int master = -1, slave = -1;
    // Without a terminal nothing is started, and the status stays -1.
    if (options.stderrOnTerminal && ::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::fileno(out), STDOUT_FILENO);
        ::dup2(options.stderrOnTerminal ? slave : ::fileno(err), STDERR_FILENO);
        // 126 tells a failed change of user from a failed exec, which gives 127.
        if (options.asNobody && !z808test::becomeNobody())
            ::_exit(126);
        // An ignored signal stays ignored across execve, so this setting reaches the tool.
        if (options.maxFileBytes > 0) {
            // Writes past the limit fail with EFBIG instead of killing the process.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(options.maxFileBytes), static_cast<rlim_t>(options.maxFileBytes)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        execTool(tool, args, env);
    }
    // The parent's copy of the slave must be closed, or the read below would never end. Reading
    // comes before waiting because a child blocked on a full terminal buffer could not exit.
    if (options.stderrOnTerminal) {
        ::close(slave);
        char buf[4096];
        ssize_t n;
        // Reading ends with EIO once the child has closed its side.
        while ((n = ::read(master, buf, sizeof(buf))) > 0)
            result.err.append(buf, static_cast<size_t>(n));
        ::close(master);
    }
    // wait4 also reports the resource usage of this one child; Linux gives ru_maxrss in KiB.
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    result.status = decodeStatus(status);
    result.peakKiB = usage.ru_maxrss;
    result.out = slurp(out);
    // With a terminal, result.err was already filled from the master side.
    if (!options.stderrOnTerminal)
        result.err = slurp(err);
    std::fclose(out);
    std::fclose(err);
    return result;
}

// The caller passes the pid to waitTool, which reaps the child.
pid_t startTool(const std::vector<std::string>& args)
{
    const std::vector<std::string> env = mergedEnvironment({});
    const std::string tool = toolPath();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        execTool(tool, args, env);
    }
    return pid;
}

int waitTool(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return decodeStatus(status);
}

// Any failure returns a Wav with ok false and empty channels; only stereo files are accepted.
Wav readWav(const std::string& path)
{
    Wav w;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return w;
    // Sized by the real channel count, because the read comes before the stereo check.
    std::vector<float> frames(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    if (got != info.frames || info.channels != 2)
        return w;
    w.ok = true;
    w.sampleRate = info.samplerate;
    w.channels = info.channels;
    w.format = info.format;
    w.left.resize(static_cast<size_t>(info.frames));
    w.right.resize(static_cast<size_t>(info.frames));
    // Samples are interleaved: frame 3 is at 6 (left) and 7 (right).
    for (size_t i = 0; i < w.left.size(); ++i) {
        w.left[i] = frames[2 * i];
        w.right[i] = frames[2 * i + 1];
    }
    return w;
}

TempDir::TempDir()
{
    // mkdtemp replaces the X's in place, so the string then holds the real name. On failure dir
    // stays empty.
    std::string pattern = (std::filesystem::temp_directory_path() / "z808-render-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr)
        dir = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!dir.empty())
        std::filesystem::remove_all(dir, ec);
}

std::vector<std::string> listDir(const std::string& path)
{
    std::vector<std::string> names;
    // With an error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool writeText(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace z808tooltest
