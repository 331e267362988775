#pragma once

#include <QString>

namespace qv {

// The chunk layout of a RIFF or RF64 WAVE file.
class WaveHeader {
public:
    WaveHeader() = delete;

    // Whether the file's data chunk has the size a writer leaves when it cannot seek back to
    // fill it in (a recorder writing to a pipe: 0, 0x7FFFFFFF, 0xFFFFFFFF and such) and runs
    // past the end of the file: its samples are whole up to the end, only the last block read
    // comes short. False for a file that is no WAVE, has no data chunk, or one whose real size
    // says more than the file holds (a recording cut off).
    static bool sizeLeftUnwritten(const QString& path);
};

} // namespace qv
