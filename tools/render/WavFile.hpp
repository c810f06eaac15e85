#pragma once
// Stereo WAV output through libsndfile, written through the program's one safe way of
// writing files: a file at the target path stays whole until the new one is complete.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "presets/SafeFile.hpp"

typedef struct sf_private_tag SNDFILE;

namespace z808render {

enum class SampleFormat { Pcm16, Pcm24, Float };

// Past this many bytes of samples a WAV's 32-bit sizes would wrap: RF64 instead.
inline constexpr uint64_t kRiffDataLimit = 0xFFFFFFFFull - 4096;

class WavWriter {
public:
    // riffDataLimit: sample bytes up to which a plain WAV is written (tests lower it).
    explicit WavWriter(uint64_t riffDataLimit = kRiffDataLimit) : riffLimit(riffDataLimit) {}
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Prepares the write (a FIFO waits here for its reader); the target is not touched
    // until commit(). `frames` is the length to come: a render whose samples do not fit
    // a WAV's sizes is written as RF64, which readers of large files take.
    bool open(const std::string& path, int sampleRate, SampleFormat format, uint64_t frames,
              std::string& error);
    bool isRf64() const { return rf64; }
    bool write(const float* left, const float* right, uint32_t frames, std::string& error);
    // Finishes the file and puts it in place of the target.
    bool commit(std::string& error);
    // Drops the file; also what the destructor does before commit().
    void abandon();

private:
    static constexpr size_t kBufferedFrames = 32768;
    bool flush(std::string& error);

    uint64_t riffLimit;
    bool rf64 = false;
    bool floatSamples = false;
    SNDFILE* file = nullptr;
    z808::SafeWriter out;
    std::vector<float> interleaved;
};

} // namespace z808render
