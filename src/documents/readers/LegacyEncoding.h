#pragma once

#include <QByteArray>
#include <QString>

namespace qv {

// Which of the Windows code pages a text without a byte-order mark that is not UTF-8 was
// written in: Western (1252), Central European (1250), Cyrillic (1251), Greek (1253), Turkish
// (1254), Hebrew (1255), Arabic (1256), Baltic (1257), Vietnamese (1258) or Thai (874). Each is tried with the languages that
// use it, scoring the letters its bytes above 0x7F make: a letter of the language counts, a
// frequent one twice; a letter foreign to it, a byte the code page leaves undefined, a capital
// inside a word in small letters and a Latin letter beside one of another script count against.
// Western yields only to a clear lead.
class LegacyEncoding {
public:
    LegacyEncoding() = delete;

    struct Reading {
        QString text;
        qint64 replaced = 0;  // U+FFFD put in for NULs and undefined bytes
        QString codePage;     // "Windows-1251"
        QString script;       // "Cyrillic"
        // False when its letters are spread as evenly as a table of them: the same bytes would
        // read as well in another code page, and the one chosen is a guess.
        bool settled = true;
    };

    static Reading decode(const QByteArray& bytes);
};

} // namespace qv
