#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qv {

// Chinese, Japanese and Korean text in the double-byte code pages their older editors save it in.
class DoubleByteEncoding {
public:
    DoubleByteEncoding() = delete;

    struct Reading {
        QString text;
        qint64 replaced = 0; // sequences that do not decode, one cut by the end, and NULs, made U+FFFD
        QString codePage;    // "Shift_JIS"
        QString script;      // "Japanese"
    };

    // The code page in which every byte decodes, or all but a few sequences in a long text, and
    // which reads as the most common characters of its own script; none when no code page reads
    // as such a text, as Western and other single-byte text does not.
    static std::optional<Reading> decode(const QByteArray& bytes);
};

} // namespace qv
