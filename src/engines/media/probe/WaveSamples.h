#pragma once

#include <QString>

#include <stop_token>

namespace qv {

// The samples of a WAV file FFmpeg wrote (RIFF or RF64, integer PCM), turned round in place: the
// last frame of samples comes first. Read and written a block at a time from both ends, so
// memory stays the same whatever the length; the header is left as it is.
class WaveSamples {
public:
    WaveSamples() = delete;

    // Throws SystemError when the file cannot be read or written, EngineError "Conversion
    // failed" when it holds no data chunk, CancellationError when stopped.
    static void reverse(const QString& path, std::stop_token stop = {});
};

} // namespace qv
