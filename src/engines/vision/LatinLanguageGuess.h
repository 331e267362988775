#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// Which Latin-script languages a text is in, told by their most common short words. It works
// on text read with the English data too, whose readings drop most accents ("garcon", "fur").
class LatinLanguageGuess {
public:
    LatinLanguageGuess() = delete;

    // The candidates the text's words point to, the likeliest first: those with at least two
    // of their common words among the text's, no fewer than English has and at least half as
    // many as the likeliest.
    static QStringList languages(const QString& text, const QStringList& candidates);

    // Whether the language has a list of common words here.
    static bool knows(const QString& language);
};

} // namespace qv
