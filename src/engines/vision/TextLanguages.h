#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// The recognition languages installed in a data folder and the scripts they are written in.
// Codes are Tesseract's ("eng", "chi_sim"); scripts are named as script detection names them.
class TextLanguages {
public:
    TextLanguages() = delete;

    // The languages whose data the folder holds, the most used first, then the others by name.
    static QStringList installed(const QString& folder);

    // The script a language is written in; empty for data that is no language (osd, equ).
    static QString scriptOf(const QString& language);

    // The installed languages written in the script, the most used first. Han text is also
    // Japanese's, and Fraktur is Latin.
    static QStringList ofScript(const QString& script, const QStringList& installed);

    // The language read first: English when it is installed.
    static QString first(const QStringList& installed);
};

} // namespace qv
