#pragma once
// Runs the built zundra808-render as a user would, and reads what it wrote.
#include <sys/types.h>

#include <string>
#include <vector>

namespace z808tooltest {

struct ToolResult {
    int status = -1;   // exit status, or 128 + signal number
    std::string out;   // standard output
    std::string err;   // standard error
    long peakKiB = 0;  // the child's peak resident memory
};

struct RunOptions {
    std::vector<std::string> env;   // NAME=VALUE added to (or replacing in) the environment
    long maxFileBytes = 0;          // RLIMIT_FSIZE for the child when not 0
    bool stderrOnTerminal = false;  // standard error on a pseudo-terminal
    bool asNobody = false;          // run as the user nobody (the caller is root)
};

ToolResult runTool(const std::vector<std::string>& args, const RunOptions& options = {});

// Starts the tool in the background with its output discarded; see waitTool.
pid_t startTool(const std::vector<std::string>& args);
int waitTool(pid_t pid);

struct Wav {
    bool ok = false;
    int sampleRate = 0;
    int channels = 0;
    int format = 0;  // libsndfile format code
    std::vector<float> left, right;
};
Wav readWav(const std::string& path);

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return dir; }
    std::string operator/(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

// Names in a folder, sorted, without "." and "..".
std::vector<std::string> listDir(const std::string& path);

bool writeText(const std::string& path, const std::string& text);

} // namespace z808tooltest
