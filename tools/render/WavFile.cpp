#include "tools/render/WavFile.hpp"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <sndfile.h>

namespace z808render {

namespace {

// libsndfile puts float samples under the extensible header, whose fmt chunk sox
// still reads as missing its size field. The same bytes hold the plain float header
// with that field (cbSize 0) followed by a padding chunk: readers skip the padding,
// and the samples stay where they are. Files that cannot be read back (a FIFO) keep
// the extensible header, which is valid all the same.
void useShortFloatHeader(int fd)
{
    unsigned char h[256];
    const ssize_t got = ::pread(fd, h, sizeof h, 0);
    if (got < 12)
        return;
    const auto le16 = [&](size_t at) { return h[at] | h[at + 1] << 8; };
    const auto le32 = [&](size_t at) { return static_cast<uint32_t>(le16(at) | le16(at + 2) << 16); };
    if ((std::memcmp(h, "RIFF", 4) != 0 && std::memcmp(h, "RF64", 4) != 0) || std::memcmp(h + 8, "WAVE", 4) != 0)
        return;
    // The fmt chunk comes first, or after RF64's ds64 chunk.
    size_t at = 12;
    while (at + 8 <= static_cast<size_t>(got) && std::memcmp(h + at, "fmt ", 4) != 0)
        at += 8 + le32(at + 4) + (le32(at + 4) & 1u);
    if (at + 48 > static_cast<size_t>(got) || le32(at + 4) != 40 || le16(at + 8) != 0xFFFE || le16(at + 32) != 3)
        return;
    unsigned char fmt[48] = {'f', 'm', 't', ' ', 18, 0, 0, 0, 3, 0};  // WAVE_FORMAT_IEEE_FLOAT
    std::memcpy(fmt + 10, h + at + 10, 14);  // channels, rate, bytes per second, block, bits
    // cbSize 0, then "PAD " over the remaining 22 bytes: 8 of chunk header, 14 of padding.
    std::memcpy(fmt + 26, "PAD \x0e\0\0\0", 8);
    if (::pwrite(fd, fmt, sizeof fmt, static_cast<off_t>(at)) != static_cast<ssize_t>(sizeof fmt))
        return;  // the extensible header stays, or the write error shows at commit
}

} // namespace

WavWriter::~WavWriter()
{
    abandon();
}

bool WavWriter::open(const std::string& path, int sampleRate, SampleFormat format, uint64_t frames,
                     std::string& error)
{
    abandon();
    if (!out.open(path, false, error))
        return false;

    const uint64_t sampleBytes = format == SampleFormat::Pcm16 ? 2 : format == SampleFormat::Pcm24 ? 3 : 4;
    rf64 = frames > riffLimit / (2 * sampleBytes);
    floatSamples = format == SampleFormat::Float;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    // Float goes in the extensible header, whose fmt chunk carries the size field that
    // readers such as sox expect of any format other than plain PCM.
    const int container = rf64 ? SF_FORMAT_RF64 : format == SampleFormat::Float ? SF_FORMAT_WAVEX : SF_FORMAT_WAV;
    info.format = container | (format == SampleFormat::Pcm16   ? SF_FORMAT_PCM_16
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
    if (floatSamples)
        useShortFloatHeader(out.fd());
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
