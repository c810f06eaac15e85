#include "tools/render/WavFile.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace z808render {

namespace {

// The temporary file a signal handler must remove: a fixed buffer, since the handler
// may only make async-signal-safe calls.
char pendingTemp[4096];
volatile sig_atomic_t tempPending = 0;

void setPending(const std::string& path)
{
    tempPending = 0;
    if (path.size() < sizeof(pendingTemp)) {
        std::memcpy(pendingTemp, path.c_str(), path.size() + 1);
        tempPending = 1;
    }
}

extern "C" void removePendingAndDie(int sig)
{
    if (tempPending)
        ::unlink(pendingTemp);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

std::string errnoText()
{
    return std::strerror(errno);
}

mode_t currentUmask()
{
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

} // namespace

void installInterruptCleanup()
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction sa {};
        sa.sa_handler = removePendingAndDie;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

WavWriter::~WavWriter()
{
    abandon();
}

bool WavWriter::open(const std::string& path, int sampleRate, SampleFormat format, std::string& error)
{
    abandon();
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "is a directory";
        return false;
    }
    // Beside the target, so the final rename stays within one file system.
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = dir + "." + base + ".XXXXXX";
    fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        error = errnoText();
        return false;
    }
    temp = pattern;
    setPending(temp);
    target = path;
    // mkstemp makes the file private; give it the mode a plain create would.
    ::fchmod(fd, 0666 & ~currentUmask());

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | (format == SampleFormat::Pcm16   ? SF_FORMAT_PCM_16
                                   : format == SampleFormat::Pcm24 ? SF_FORMAT_PCM_24
                                                                   : SF_FORMAT_FLOAT);
    file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        error = sf_strerror(nullptr);
        abandon();
        return false;
    }
    // Integer formats clip at full scale instead of wrapping around.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // No peak chunk: it carries the time of writing, and the same render should give
    // the same file.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    interleaved.clear();
    interleaved.reserve(kBufferedFrames * 2);
    return true;
}

bool WavWriter::write(const float* left, const float* right, uint32_t frames, std::string& error)
{
    if (file == nullptr) {
        error = "file is not open";
        return false;
    }
    // Gathered into large writes: one system call per engine block costs more than the
    // interleaving itself.
    const size_t start = interleaved.size();
    interleaved.resize(start + size_t(frames) * 2);
    float* out = interleaved.data() + start;
    for (uint32_t i = 0; i < frames; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
    return interleaved.size() < kBufferedFrames * 2 || flush(error);
}

bool WavWriter::flush(std::string& error)
{
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / 2);
    errno = 0;
    const bool written = frames == 0 || sf_writef_float(file, interleaved.data(), frames) == frames;
    interleaved.clear();
    if (!written) {
        // The system's own words for a full disk or a size limit, when it gave any.
        error = errno != 0 ? errnoText() : std::string(sf_strerror(file));
        return false;
    }
    return true;
}

bool WavWriter::commit(std::string& error)
{
    if (file == nullptr) {
        error = "file is not open";
        return false;
    }
    if (!flush(error)) {
        abandon();
        return false;
    }
    // Closing writes the final header sizes; a failure there is a failed write.
    const int closed = sf_close(file);
    file = nullptr;
    if (closed != 0) {
        error = sf_error_number(closed);
        abandon();
        return false;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        error = errnoText();
        fd = -1;
        abandon();
        return false;
    }
    fd = -1;
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        error = errnoText();
        abandon();
        return false;
    }
    tempPending = 0;
    temp.clear();
    return true;
}

void WavWriter::abandon()
{
    if (file != nullptr) {
        sf_close(file);
        file = nullptr;
    }
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (!temp.empty()) {
        ::unlink(temp.c_str());
        tempPending = 0;
        temp.clear();
    }
}

} // namespace z808render
