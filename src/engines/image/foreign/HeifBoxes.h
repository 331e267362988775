#pragma once

#include <QByteArray>

#include <optional>

namespace qv {

// A HEIF file's boxes edited without touching its coded pictures: its primary picture turned
// by its rotation property (its thumbnails with it, and an EXIF orientation made to agree), or
// its EXIF and XMP items taken out and their bytes cleared. Each gives none when the file is
// not a still HEIF it can rewrite (a movie box, a mirrored picture, data it cannot move, a box
// that does not add up), and the caller then writes the picture again.
class HeifBoxes {
public:
    HeifBoxes() = delete;

    // Quarter turns clockwise, any sign.
    static std::optional<QByteArray> turned(const QByteArray& file, int quarterTurns);
    static std::optional<QByteArray> withoutMetadata(const QByteArray& file);
};

} // namespace qv
