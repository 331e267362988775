#pragma once

#include <QByteArray>

namespace qv {

// librsvg draws every octave of an feTurbulence it is asked for, at every pixel: a picture of a
// few bytes asking for billions keeps it busy for hours, reading the header included. Past ten
// octaves each adds less than a level of 8-bit samples, so none past ten changes the picture.
class SvgNoiseBound {
public:
    SvgNoiseBound() = delete;

    static constexpr int octaveLimit = 10;

    // The drawing with every numOctaves above the limit, or not a number, set to the limit;
    // a gzipped drawing (SVGZ) comes back unpacked when anything was changed. The bytes as
    // given when nothing needed changing or a gzipped drawing does not unpack whole; empty
    // when it unpacks to more than largest bytes.
    static QByteArray bounded(const QByteArray& bytes, qint64 largest);
};

} // namespace qv
