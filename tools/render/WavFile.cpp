#include "tools/render/WavFile.hpp"

#include <cerrno>
#include <cstring>

#include <sndfile.h>

namespace z808render {

WavWriter::~WavWriter()
{
    abandon();
}

bool WavWriter::open(const std::string& path, int sampleRate, SampleFormat format, std::string& error)
{
    abandon();
    if (!out.open(path, false, error))
        return false;

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | (format == SampleFormat::Pcm16   ? SF_FORMAT_PCM_16
                                   : format == SampleFormat::Pcm24 ? SF_FORMAT_PCM_24
                                                                   : SF_FORMAT_FLOAT);
    errno = 0;
    file = sf_open_fd(out.fd(), SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        // The header is written here: a full device already fails.
        error = errno != 0 ? std::string(std::strerror(errno)) : std::string(sf_strerror(nullptr));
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
        error = errno != 0 ? std::string(std::strerror(errno)) : std::string(sf_strerror(file));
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
    errno = 0;
    const int closed = sf_close(file);
    file = nullptr;
    if (closed != 0) {
        error = errno != 0 ? std::string(std::strerror(errno)) : std::string(sf_error_number(closed));
        abandon();
        return false;
    }
    return out.commit(error);
}

void WavWriter::abandon()
{
    if (file != nullptr) {
        sf_close(file);
        file = nullptr;
    }
    out.abandon();
}

} // namespace z808render
