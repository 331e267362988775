/*
 * Guesses which Latin-script languages a text is in by counting its words found in short
 * per-language lists of common words. The lists are built once into a static table keyed by
 * language code, and words are compared after folding to accentless lower case. languages() scores
 * only the candidates it is given, filters them against English and the best score, and orders the
 * rest by score; knows() only asks whether a code has a list.
 */
#include "engines/vision/LatinLanguageGuess.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace qv {

namespace {

// Words written without accents, as the English data reads them. A word common to several
// languages counts for each of them; the words only one of them uses tell them apart.
const QHash<QString, QSet<QString>>& commonWords()
{
    // Built on first use by the lambda; each later call returns the same table.
    static const QHash<QString, QSet<QString>> table = [] {
        QHash<QString, QSet<QString>> t;
        // Splits on single spaces, so the word strings must have no doubled or edge spaces, or an
        // empty word would enter the set.
        const auto put = [&t](const char* language, const char* words) {
            QSet<QString> set;
            for (const QString& word : QString::fromLatin1(words).split(QLatin1Char(' ')))
                set.insert(word);
            t.insert(QString::fromLatin1(language), set);
        };
        put("eng", "the and of to is in that it for with was on are this be by not you have from at or which "
                   "we they he she his her an as but all were has had their there what will would can been");
        put("fra", "le la les des une est et du dans pour que qui sur pas avec au aux ce cette nous vous sont "
                   "il elle de un ses mais ou etait ont son sa leur tres par ne plus");
        put("deu", "der die das und ist nicht ein eine einem einen einer mit sich auf den dem des zu von fur "
                   "wir sie es auch im zum zur sehr war waren ich nach bei aus wie noch uber");
        put("spa", "el los las del que y en por con una para es se su al lo como mas pero sus muy esta de "
                   "un la le este son ya fue hay entre cuando");
        put("ita", "il della che di e la per non con una sono gli le del nel alla anche come piu questo "
                   "un lo dei delle ma ha era molto sua suo nella");
        put("por", "o os as da do das dos que e em um uma para com nao por mais se na no de ao sao foi "
                   "muito seu sua mas como");
        put("nld", "de het een en van is dat niet op te zijn met voor ook maar wij ze er naar om bij aan "
                   "hij zij werd heeft door");
        put("pol", "i w na z sie nie to jest do ze jak co tak ale po od dla czy juz jego oraz przez przy "
                   "byl bylo sa tylko");
        put("tur", "ve bir bu da de ile icin cok ama olarak gibi daha en olan sonra kadar her");
        put("swe", "och att det som en pa ar av for med den till inte har de om var ett jag");
        put("dan", "og at det som en pa er af for med den til ikke har de om var et jeg");
        put("nor", "og at det som en pa er av for med den til ikke har de om var et jeg");
        put("ces", "a je se na v ze to s z do o jako by ale pro jsou tak jeho byl");
        put("slk", "a je sa na v ze to s z do o ako by ale pre su tak jeho bol");
        put("ron", "si in de la cu o pe nu un a din ca este care mai sa fost");
        put("hun", "a az es hogy nem is egy de van meg mar csak volt");
        put("fin", "ja on ei se etta oli han mutta kun niin ovat myos");
        put("cat", "el la els les de i que en un una per amb no es del al com mes");
        put("vie", "va cua la cac co trong duoc cho khong nhung mot nguoi nay");
        put("ind", "dan yang di ini itu dengan untuk tidak dari dalam akan pada juga");
        return t;
    }();
    return table;
}

// Decomposes to NFD and drops the non-spacing marks, so the accents fall away before lowering.
// "Für" becomes "fur" and matches the German list. "ß" has no decomposition and stays as it is.
QString folded(const QString& word)
{
    QString plain;
    for (const QChar c : word.normalized(QString::NormalizationForm_D)) {
        if (c.category() != QChar::Mark_NonSpacing)
            plain.append(c.toLower());
    }
    return plain;
}

} // namespace

bool LatinLanguageGuess::knows(const QString& language)
{
    return commonWords().contains(language);
}

QStringList LatinLanguageGuess::languages(const QString& text, const QStringList& candidates)
{
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}]+"));
    QHash<QString, int> hits;
    // Any run of non-letters separates words, so digits and punctuation never reach the lists.
    // "Der Hund ist über die" folds to der, hund, ist, uber, die, and four of these are in the
    // "deu" list.
    for (const QString& word : text.split(separators, Qt::SkipEmptyParts)) {
        const QString plain = folded(word);
        // A word scores for every candidate whose list holds it. A candidate with no list is
        // skipped and keeps 0 hits.
        for (const QString& language : candidates) {
            const auto words = commonWords().constFind(language);
            if (words != commonWords().constEnd() && words->contains(plain))
                ++hits[language];
        }
    }
    // English counts only when "eng" is among the candidates; otherwise this is 0 and the bar
    // below reduces to two hits.
    const int english = hits.value(QStringLiteral("eng"));
    int best = 0;
    for (const int count : std::as_const(hits))
        best = std::max(best, count);
    QStringList found;
    for (const QString& language : candidates) {
        const int count = hits.value(language);
        // With fra 6, eng 3 and deu 2, best is 6: fra is kept (6 ≥ 2, 6 ≥ 3, 12 ≥ 6) and deu is
        // dropped because 2 is below English's 3. "eng" itself always passes the English bar.
        if (count >= 2 && count >= english && 2 * count >= best)
            found.append(language);
    }
    // Orders by descending hits; the stable sort keeps candidate order among equal counts.
    std::stable_sort(found.begin(), found.end(),
                     [&hits](const QString& a, const QString& b) { return hits.value(a) > hits.value(b); });
    return found;
}

} // namespace qv
