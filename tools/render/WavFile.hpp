#pragma once
// Stereo WAV output through libsndfile, written so that the target path only ever
// holds a complete file: the audio goes to a hidden temporary file beside it, which is
// synced and then renamed over the target.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace z808render {

enum class SampleFormat { Pcm16, Pcm24, Float };

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates the temporary file; the target is not touched until commit().
    bool open(const std::string& path, int sampleRate, SampleFormat format, std::string& error);
    bool write(const float* left, const float* right, uint32_t frames, std::string& error);
    // Finishes the file and puts it in place of the target.
    bool commit(std::string& error);
    // Removes the temporary file; also what the destructor does before commit().
    void abandon();

private:
    static constexpr size_t kBufferedFrames = 32768;
    bool flush(std::string& error);

    SNDFILE* file = nullptr;
    int fd = -1;
    std::string target, temp;
    std::vector<float> interleaved;
};

// Removes a pending temporary file when the process is interrupted (SIGINT, SIGTERM,
// SIGHUP), then lets the signal end the process as it would have.
void installInterruptCleanup();

} // namespace z808render
