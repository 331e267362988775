/*
 * Maps recognition-data codes to the scripts they are written in and lists the installed ones in a
 * fixed order of use. installed() scans a folder for data files and keeps only those with a known
 * script, putting the most used first. ofScript() filters such a list by script, and first() picks
 * the language read first. Both depend on installed()'s order for "most used first", since they
 * keep the order of the list they are given.
 */
#include "engines/vision/TextLanguages.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace qv {

namespace {

// The most used languages first: the order in which a script's languages are tried.
const QStringList& byUse()
{
    // Listed codes rank by position. Any code missing here ranks after all of them (see rank).
    static const QStringList order{
        QStringLiteral("eng"), QStringLiteral("chi_sim"), QStringLiteral("spa"), QStringLiteral("hin"),
        QStringLiteral("ara"), QStringLiteral("por"), QStringLiteral("rus"), QStringLiteral("fra"),
        QStringLiteral("deu"), QStringLiteral("jpn"), QStringLiteral("ita"), QStringLiteral("tur"),
        QStringLiteral("kor"), QStringLiteral("pol"), QStringLiteral("ukr"), QStringLiteral("nld"),
        QStringLiteral("chi_tra"), QStringLiteral("vie"), QStringLiteral("ind"), QStringLiteral("ron"),
        QStringLiteral("ces"), QStringLiteral("hun"), QStringLiteral("swe"), QStringLiteral("ell"),
        QStringLiteral("heb"), QStringLiteral("tha"), QStringLiteral("fas"), QStringLiteral("urd"),
        QStringLiteral("ben")};
    return order;
}

const QHash<QString, QString>& scripts()
{
    // Code to script name, filled once. Two codes share a script but no code has two, so uzb is
    // Latin while uzb_cyrl is Cyrillic.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        const auto put = [&t](const QString& script, std::initializer_list<const char*> codes) {
            for (const char* code : codes)
                t.insert(QString::fromLatin1(code), script);
        };
        put(QStringLiteral("Latin"),
            {"afr", "aze", "bos", "bre", "cat", "ceb", "ces", "cos", "cym", "dan", "deu", "enm", "eng", "epo", "est",
             "eus", "fao", "fil", "fin", "fra", "frk", "frm", "fry", "gla", "gle", "glg", "hat", "hrv", "hun", "ind",
             "isl", "ita", "ita_old", "jav", "lat", "lav", "lit", "ltz", "mlt", "mri", "msa", "nld", "nor", "oci",
             "pol", "por", "que", "ron", "slk", "slv", "spa", "spa_old", "sqi", "sun", "swa", "swe", "tgl", "ton",
             "tur", "uzb", "vie", "yor"});
        put(QStringLiteral("Cyrillic"),
            {"bel", "bul", "kaz", "kir", "mkd", "mon", "rus", "srp", "tat", "tgk", "ukr", "uzb_cyrl"});
        // The _vert codes map to their script here but are dropped again by ofScript.
        put(QStringLiteral("Han"), {"chi_sim", "chi_tra", "chi_sim_vert", "chi_tra_vert"});
        put(QStringLiteral("Japanese"), {"jpn", "jpn_vert"});
        put(QStringLiteral("Korean"), {"kor", "kor_vert"});
        put(QStringLiteral("Arabic"), {"ara", "fas", "pus", "snd", "uig", "urd"});
        put(QStringLiteral("Devanagari"), {"hin", "mar", "nep", "san"});
        put(QStringLiteral("Bengali"), {"asm", "ben"});
        put(QStringLiteral("Greek"), {"ell", "grc"});
        put(QStringLiteral("Hebrew"), {"heb", "yid"});
        put(QStringLiteral("Thai"), {"tha"});
        put(QStringLiteral("Armenian"), {"hye"});
        put(QStringLiteral("Georgian"), {"kat", "kat_old"});
        put(QStringLiteral("Tamil"), {"tam"});
        put(QStringLiteral("Telugu"), {"tel"});
        put(QStringLiteral("Kannada"), {"kan"});
        put(QStringLiteral("Malayalam"), {"mal"});
        put(QStringLiteral("Gujarati"), {"guj"});
        put(QStringLiteral("Gurmukhi"), {"pan"});
        put(QStringLiteral("Ethiopic"), {"amh", "tir"});
        put(QStringLiteral("Khmer"), {"khm"});
        put(QStringLiteral("Lao"), {"lao"});
        put(QStringLiteral("Myanmar"), {"mya"});
        put(QStringLiteral("Sinhala"), {"sin"});
        put(QStringLiteral("Tibetan"), {"bod", "dzo"});
        return t;
    }();
    return table;
}

int rank(const QString& language)
{
    const qsizetype at = byUse().indexOf(language);
    // Unlisted codes get the list's size, 29, so they tie after every listed one and installed()
    // orders them by name.
    return at < 0 ? int(byUse().size()) : int(at);
}

} // namespace

QStringList TextLanguages::installed(const QString& folder)
{
    QStringList languages;
    // Only readable regular files ending in .traineddata are considered.
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.traineddata")}, QDir::Files | QDir::Readable);
    for (const QFileInfo& file : files) {
        // completeBaseName drops only the last suffix, so "chi_sim.traineddata" gives "chi_sim".
        const QString language = file.completeBaseName();
        // Data the recogniser refuses would fail every page it is named for.
        if (file.size() > 0 && !scriptOf(language).isEmpty())
            languages.append(language);
    }
    // Files afr, deu and eng sort as eng (rank 0), deu (rank 8), then afr (rank 29).
    std::stable_sort(languages.begin(), languages.end(), [](const QString& a, const QString& b) {
        const int ra = rank(a), rb = rank(b);
        return ra != rb ? ra < rb : a < b;
    });
    return languages;
}

QString TextLanguages::scriptOf(const QString& language)
{
    // An unknown code gives an empty string, which installed() uses to reject data such as osd.
    return scripts().value(language);
}

QStringList TextLanguages::ofScript(const QString& script, const QStringList& installed)
{
    // Fraktur pages are read with the Latin languages.
    const QString wanted = script == QLatin1String("Fraktur") ? QStringLiteral("Latin") : script;
    QStringList languages;
    for (const QString& language : installed) {
        const QString of = scriptOf(language);
        // Japanese also takes the Han languages, in the order they have in the installed list.
        if (of == wanted || (wanted == QLatin1String("Japanese") && of == QLatin1String("Han")))
            languages.append(language);
    }
    // Vertical models read columns only.
    languages.removeIf([](const QString& language) { return language.endsWith(QLatin1String("_vert")); });
    return languages;
}

// An empty list still gives "eng", even though no English data is then installed.
QString TextLanguages::first(const QStringList& installed)
{
    return installed.contains(QStringLiteral("eng")) || installed.isEmpty() ? QStringLiteral("eng")
                                                                           : installed.first();
}

} // namespace qv
