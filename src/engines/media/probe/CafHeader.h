#pragma once

#include <QString>

namespace qv {

// The chunk layout of a Core Audio Format file.
class CafHeader {
public:
    CafHeader() = delete;

    // Whether the file's data chunk has the size -1 a writer that cannot seek back leaves
    // (the format's "to the end of the file"): its packets are whole up to the end, only the
    // last block read comes short. False for a file that is no CAF or has no data chunk.
    static bool sizeLeftUnwritten(const QString& path);
};

} // namespace qv
