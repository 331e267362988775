/*
 * Reads, converts and writes subtitle files in SubRip, WebVTT, ASS/SSA and plain text, holding
 * each cue as start and end seconds plus its text. loadSubtitles picks the format from the file
 * suffix, decodes and normalizes the text, then parseSubtitleText hands it to the blank-line block
 * parser for srt/vtt or to the events parser for ass/ssa. Both parsers return cues sorted by start
 * and report unreadable entries through the skipped count. shiftCues and mergeCues transform cue
 * lists, and subtitleText writes them back out, stripping markup where the target format cannot
 * carry it. Times are bounded by maximumSubtitleSeconds when parsed and clamped again by
 * roundedUnits when written.
 */
#include "documents/subtitles/Subtitles.h"

#include "documents/readers/TextLoaders.h"
#include "documents/sheets/DecimalNumber.h"
#include "model/errors/EngineError.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace qv {

// Thrown by loadSubtitles whenever parsing yields no cue; since txt files parse to nothing, every
// .txt path ends here.
const QString noSubtitlesMessage = QStringLiteral("No subtitles were found in this file");
// Handed to the text reader together with maximumSubtitleFileBytes.
const QString subtitleFileTooLargeMessage = QStringLiteral("This subtitle file is too large");

namespace {

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Trims only spaces and tabs, unlike QStringView::trimmed, which would also eat newlines; the
// result views the caller's storage.
QStringView trimmedSpacesAndTabs(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text[begin]))
        ++begin;
    while (end > begin && isSpaceOrTab(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Stable, so cues with equal starts keep their file order.
void sortByStart(QList<SubtitleCue>& cues)
{
    std::stable_sort(cues.begin(), cues.end(),
                     [](const SubtitleCue& a, const SubtitleCue& b) { return a.start < b.start; });
}

// ASS v4+ event column order, used for Dialogue lines until a Format line in [Events] replaces it.
const QStringList& defaultASSFields()
{
    static const QStringList fields{
        QStringLiteral("Layer"),   QStringLiteral("Start"),   QStringLiteral("End"),
        QStringLiteral("Style"),   QStringLiteral("Name"),    QStringLiteral("MarginL"),
        QStringLiteral("MarginR"), QStringLiteral("MarginV"), QStringLiteral("Effect"),
        QStringLiteral("Text")};
    return fields;
}

// Splits at commas into at most count pieces; the last keeps any further commas.
QList<QStringView> splitFields(QStringView text, qsizetype count)
{
    QList<QStringView> pieces;
    qsizetype from = 0;
    // The loop stops one piece short of count so the final append can take the rest, commas
    // included; with count of 1 or less the whole text is one piece.
    while (pieces.size() + 1 < count) {
        const qsizetype comma = text.indexOf(QLatin1Char(','), from);
        if (comma < 0)
            break;
        pieces.append(text.mid(from, comma - from));
        from = comma + 1;
    }
    pieces.append(text.mid(from));
    return pieces;
}

// Override blocks go first, then "\N" and "\n" become line breaks and "\h" a space;
// "{\i1}Hi\Nthere" becomes "Hi" and "there" on two lines.
QString assText(QStringView raw)
{
    static const QRegularExpression overrides(QStringLiteral("\\{[^}]*\\}"));
    QString text = raw.toString();
    text.remove(overrides);
    text.replace(QLatin1String("\\N"), QLatin1String("\n"));
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\\h"), QLatin1String(" "));
    return trimmedSpacesAndTabs(text).toString();
}

// The Events Format here has ten columns, matching the ten comma-separated fields of the Dialogue
// lines subtitleText writes, Layer first.
const QString& assHeader()
{
    static const QString header = QStringList{
        QStringLiteral("[Script Info]"),
        QStringLiteral("ScriptType: v4.00+"),
        QStringLiteral("PlayResX: 1920"),
        QStringLiteral("PlayResY: 1080"),
        QStringLiteral("WrapStyle: 0"),
        QString(),
        QStringLiteral("[V4+ Styles]"),
        QStringLiteral("Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
                       "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, "
                       "ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
                       "MarginR, MarginV, Encoding"),
        QStringLiteral("Style: Default,Helvetica,64,&H00FFFFFF,&H000000FF,&H00000000,&H64000000,"
                       "0,0,0,0,100,100,0,0,1,3,1,2,40,40,50,1"),
        QString(),
        QStringLiteral("[Events]"),
        QStringLiteral("Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
                       "Effect, Text")}.join(QLatin1Char('\n'));
    return header;
}

// SSA v4 names its first event column Marked instead of Layer, which is why its Dialogue lines
// start with "Marked=0".
const QString& ssaHeader()
{
    static const QString header = QStringList{
        QStringLiteral("[Script Info]"),
        QStringLiteral("ScriptType: v4.00"),
        QString(),
        QStringLiteral("[V4 Styles]"),
        QStringLiteral("Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
                       "TertiaryColour, BackColour, Bold, Italic, BorderStyle, Outline, Shadow, "
                       "Alignment, MarginL, MarginR, MarginV, AlphaLevel, Encoding"),
        QStringLiteral("Style: Default,Helvetica,32,16777215,255,0,0,0,0,1,2,1,2,30,30,30,0,1"),
        QString(),
        QStringLiteral("[Events]"),
        QStringLiteral("Format: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, "
                       "Effect, Text")}.join(QLatin1Char('\n'));
    return header;
}

// Rounds halves away from zero; times are bounded, so the count fits.
qint64 roundedUnits(double seconds, double perSecond)
{
    // NaN, infinities and negatives become 0 and the cap keeps the product far inside qint64;
    // 1.2345 s at 1000 per second is 1234.5, rounded to 1235.
    double t = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    t = std::min(t, 4 * maximumSubtitleSeconds);
    return std::llround(t * perSecond);
}

} // namespace

// Matches exactly, so the caller must lowercase and drop the dot; "SRT" gives unknown.
SubtitleFormat subtitleFormat(const QString& extension)
{
    if (extension == QLatin1String("srt"))
        return SubtitleFormat::srt;
    if (extension == QLatin1String("vtt"))
        return SubtitleFormat::vtt;
    if (extension == QLatin1String("ass"))
        return SubtitleFormat::ass;
    if (extension == QLatin1String("ssa"))
        return SubtitleFormat::ssa;
    if (extension == QLatin1String("txt"))
        return SubtitleFormat::txt;
    return SubtitleFormat::unknown;
}

QString subtitleExtension(SubtitleFormat format)
{
    switch (format) {
    case SubtitleFormat::vtt: return QStringLiteral("vtt");
    case SubtitleFormat::ass: return QStringLiteral("ass");
    case SubtitleFormat::ssa: return QStringLiteral("ssa");
    case SubtitleFormat::txt: return QStringLiteral("txt");
    // Both srt and unknown fall through to "srt".
    case SubtitleFormat::srt:
    case SubtitleFormat::unknown: break;
    }
    return QStringLiteral("srt");
}

std::optional<double> parseTimestamp(QStringView text)
{
    // Commas become dots so SubRip's "00:01:02,500" parses like WebVTT's "00:01:02.500".
    QString cleaned = trimmedSpacesAndTabs(text).toString();
    cleaned.replace(QLatin1Char(','), QLatin1Char('.'));
    const QList<QStringView> pieces =
        QStringView(cleaned).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Empty pieces were dropped, so "1::2" counts as two fields; fields are not range-checked, so
    // "0:75" reads as 75 seconds.
    if (pieces.size() != 2 && pieces.size() != 3)
        return std::nullopt;
    double values[3] = {0, 0, 0};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const auto value = parseDecimalNumber(pieces[i]);
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    // Two fields are minutes and seconds, three are hours, minutes and seconds: "00:01:02.5" gives
    // (0*60+1)*60+2.5 = 62.5.
    const double seconds = pieces.size() == 2
        ? values[0] * 60 + values[1]
        : (values[0] * 60 + values[1]) * 60 + values[2];
    // "nan", "inf" and "1e300" read as numbers; none of them is a time we can write or sort.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= maximumSubtitleSeconds)
        return std::nullopt;
    return seconds;
}

// Blocks are separated by exactly "\n\n"; lines before the first "-->" line, such as an SRT index
// or a VTT identifier, are ignored, and only that line and the ones after it matter.
QList<SubtitleCue> parseCueBlocks(const QString& text, qint64* skipped)
{
    QList<SubtitleCue> cues;
    qint64 unread = 0;
    // Depends on normalizedSubtitleText: with "\r\n" endings no block would ever split.
    for (const QStringView block : QStringView(text).split(u"\n\n")) {
        const QList<QStringView> lines = block.split(QLatin1Char('\n'));
        qsizetype timing = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(QLatin1String("-->"))) {
                timing = i;
                break;
            }
        }
        if (timing < 0) {
            // Headers, notes, styles and regions are no cues; other text is a cue that lost
            // its timing line.
            const QStringView first = lines.isEmpty() ? QStringView() : trimmedSpacesAndTabs(lines.first());
            // Uses trimmed() so the empty or whitespace-only blocks left by extra blank lines are
            // not counted as skipped.
            bool blank = true;
            for (const QStringView line : lines)
                blank = blank && line.trimmed().isEmpty();
            if (!blank && !first.startsWith(QLatin1String("WEBVTT")) && !first.startsWith(QLatin1String("NOTE"))
                && !first.startsWith(QLatin1String("STYLE")) && !first.startsWith(QLatin1String("REGION")))
                ++unread;
            continue;
        }
        const QList<QStringView> parts = lines[timing].split(u"-->");
        // A timing line with two arrows splits into three parts and is counted as unreadable.
        if (parts.size() != 2) {
            ++unread;
            continue;
        }
        const auto start = parseTimestamp(parts[0]);
        // WebVTT cue settings follow the end time after a space: "00:00:05.000 align:start" keeps
        // only "00:00:05.000".
        const QList<QStringView> endPieces =
            trimmedSpacesAndTabs(parts[1]).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const auto end = parseTimestamp(endPieces.isEmpty() ? QStringView() : endPieces.first());
        if (!start || !end) {
            ++unread;
            continue;
        }
        QStringList body;
        for (qsizetype i = timing + 1; i < lines.size(); ++i)
            body.append(lines[i].toString());
        // A block with a timing line but no text is dropped without being counted as skipped.
        const QString cueText = body.join(QLatin1Char('\n')).trimmed();
        if (cueText.isEmpty())
            continue;
        // A reversed timing becomes a zero-length cue at its start instead of being rejected.
        cues.append({*start, std::max(*start, *end), cueText});
    }
    sortByStart(cues);
    if (skipped)
        *skipped = unread;
    return cues;
}

std::optional<double> parseASSTimestamp(QStringView text)
{
    // Some editors write "0:00:04:56", a colon before the centiseconds.
    const QStringView trimmed = trimmedSpacesAndTabs(text);
    const QList<QStringView> pieces = trimmed.split(QLatin1Char(':'));
    // Example: "0:00:04:56" has four pieces and no dot in "04", so it becomes "0:00:04.56", 4.56
    // seconds; the usual "0:00:04.56" has three pieces and goes straight through.
    if (pieces.size() == 4 && !pieces[3].isEmpty() && !pieces[2].contains(QLatin1Char('.'))
        && !pieces[2].contains(QLatin1Char(','))) {
        const qsizetype last = trimmed.lastIndexOf(QLatin1Char(':'));
        return parseTimestamp(trimmed.left(last).toString() + QLatin1Char('.') + pieces[3].toString());
    }
    return parseTimestamp(trimmed);
}

// Only lines under an [Events] header are read; a Format line there renames the columns, and each
// Dialogue line is split into as many fields as there are columns so the Text column keeps its
// commas.
QList<SubtitleCue> parseASSEvents(const QString& text, qint64* skipped)
{
    QList<SubtitleCue> cues;
    qint64 unread = 0;
    QStringList fields = defaultASSFields();
    bool inEvents = false;
    for (const QStringView rawLine : QStringView(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringView line = trimmedSpacesAndTabs(rawLine);
        if (line.startsWith(QLatin1Char('['))) {
            // The header match ignores case, and any other section header turns reading off again.
            inEvents = line.toString().toLower() == QLatin1String("[events]");
            continue;
        }
        if (!inEvents)
            continue;
        // "Format:" is 7 characters and "Dialogue:" 9, the offsets passed to mid; column names are
        // compared exactly, case and all, after trimming.
        if (line.startsWith(QLatin1String("Format:"))) {
            fields.clear();
            for (const QStringView piece :
                 line.mid(7).split(QLatin1Char(','), Qt::SkipEmptyParts))
                fields.append(trimmedSpacesAndTabs(piece).toString());
            continue;
        }
        if (!line.startsWith(QLatin1String("Dialogue:")))
            continue;
        const qsizetype startAt = fields.indexOf(QLatin1String("Start"));
        const qsizetype endAt = fields.indexOf(QLatin1String("End"));
        const qsizetype textAt = fields.indexOf(QLatin1String("Text"));
        // With default columns, "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,Hi, you" gives
        // ten pieces: Start 1.0, End 2.5, Text "Hi, you".
        const QList<QStringView> pieces = splitFields(line.mid(9), fields.size());
        // A missing Start, End or Text column, or too few commas to reach them, counts the line as
        // unreadable.
        if (startAt < 0 || endAt < 0 || textAt < 0 || pieces.size() <= std::max({startAt, endAt, textAt})) {
            ++unread;
            continue;
        }
        const auto start = parseASSTimestamp(pieces[startAt]);
        const auto end = parseASSTimestamp(pieces[endAt]);
        if (!start || !end) {
            ++unread;
            continue;
        }
        const QString cueText = assText(trimmedSpacesAndTabs(pieces[textAt]));
        // Lines whose text is empty once overrides are removed are dropped without being counted.
        if (cueText.isEmpty())
            continue;
        cues.append({*start, std::max(*start, *end), cueText});
    }
    sortByStart(cues);
    if (skipped)
        *skipped = unread;
    return cues;
}

QString normalizedSubtitleText(QString text)
{
    // CRLF is replaced before lone CR so a Windows line break becomes one newline, not two; byte
    // order marks are removed wherever they appear.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.remove(QChar(0xFEFF));
    return text;
}

QList<SubtitleCue> parseSubtitleText(const QString& text, SubtitleFormat format, qint64* skipped)
{
    // Reset first so txt and unknown, which parse nothing, report zero skipped.
    if (skipped)
        *skipped = 0;
    switch (format) {
    case SubtitleFormat::srt:
    case SubtitleFormat::vtt: return parseCueBlocks(text, skipped);
    case SubtitleFormat::ass:
    case SubtitleFormat::ssa: return parseASSEvents(text, skipped);
    case SubtitleFormat::txt:
    case SubtitleFormat::unknown: break;
    }
    return {};
}

SubtitleFormat subtitleFormatForFileName(const QString& name)
{
    // Takes the text after the last dot; "webvtt" is an alias for vtt, and an unknown or missing
    // suffix is read as srt, while txt stays txt.
    QString extension = QFileInfo(name).suffix().toLower();
    if (extension == QLatin1String("webvtt"))
        extension = QStringLiteral("vtt");
    const SubtitleFormat format = subtitleFormat(extension);
    return format == SubtitleFormat::unknown ? SubtitleFormat::srt : format;
}

LoadedSubtitles loadSubtitles(const QString& path)
{
    LoadedSubtitles loaded;
    // The format comes from the name only, so a WebVTT file saved as .srt goes through the same
    // block parser anyway.
    loaded.format = subtitleFormatForFileName(path);
    const TextLoaders::DecodedText decoded = TextLoaders::readTextWithDetectedEncoding(
        QUrl::fromLocalFile(path), maximumSubtitleFileBytes, subtitleFileTooLargeMessage);
    loaded.replaced = decoded.replaced;
    loaded.assumed = decoded.assumed;
    const QString text = normalizedSubtitleText(decoded.text);
    loaded.cues = parseSubtitleText(text, loaded.format, &loaded.skipped);
    if (loaded.cues.isEmpty())
        throw EngineError(noSubtitlesMessage);
    return loaded;
}

QList<SubtitleCue> shiftCues(const QList<SubtitleCue>& cues, qint64 milliseconds)
{
    // Example: a cue at 1.0–3.0 shifted by -2000 ms becomes 0.0–1.0 with its start clamped;
    // shifted by -3000 its end is 0 and it is dropped.
    const double offset = double(milliseconds) / 1000;
    QList<SubtitleCue> shifted;
    shifted.reserve(cues.size());
    for (const SubtitleCue& cue : cues) {
        const double end = cue.end + offset;
        if (end <= 0)
            continue;
        shifted.append({std::max(0.0, cue.start + offset), end, cue.text});
    }
    return shifted;
}

QList<SubtitleCue> mergeCues(const QList<QList<SubtitleCue>>& lists)
{
    QList<SubtitleCue> merged;
    for (const QList<SubtitleCue>& list : lists)
        merged += list;
    // Ties on start are ordered by end, and fully equal cues keep the order of the input lists.
    std::stable_sort(merged.begin(), merged.end(), [](const SubtitleCue& a, const SubtitleCue& b) {
        return a.start < b.start || (a.start == b.start && a.end < b.end);
    });
    return merged;
}

QString formatClockTime(double seconds, QStringView separator)
{
    // Example: 3725.5 s is 3725500 ms, written "01:02:05" plus the separator and "500"; hours
    // widen past two digits when needed.
    const qint64 ms = roundedUnits(seconds, 1000);
    return QString::asprintf("%02lld:%02lld:%02lld", ms / 3'600'000, (ms / 60'000) % 60,
                             (ms / 1000) % 60)
        + separator.toString() + QString::asprintf("%03lld", ms % 1000);
}

QString formatASSTime(double seconds)
{
    // Centiseconds with at least a one-digit hour: 3725.456 s rounds to 372546 cs, written
    // "1:02:05.46".
    const qint64 cs = roundedUnits(seconds, 100);
    return QString::asprintf("%lld:%02lld:%02lld.%02lld", cs / 360'000, (cs / 6000) % 60,
                             (cs / 100) % 60, cs % 100);
}

QString strippedSubtitleMarkup(const QString& text)
{
    // Karaoke timestamps inside a cue ("<00:05:04.199>").
    static const QRegularExpression timestamps(QStringLiteral("<(?:\\d+:)?\\d+:\\d+[.,]\\d+>"));
    // Fallback parentheses of ruby, for readers that show no ruby: ours are added below.
    static const QRegularExpression rubyParentheses(QStringLiteral("<rp(?:[.\\s][^>]*)?>[^<]*</rp>"));
    // A reading follows its base text in parentheses; its end tag may be left implied.
    static const QRegularExpression readings(QStringLiteral("<rt(?:[.\\s][^>]*)?>([^<]+)(?:</rt>)?"));
    static const QRegularExpression tags(
        QStringLiteral("</?(?:i|b|u|c|v|ruby|rt|rp|lang)(?:[.\\s][^>]*)?>"));
    QString stripped = text;
    if (stripped.contains(QLatin1Char('<'))) {
        stripped.remove(timestamps);
        stripped.remove(rubyParentheses);
        // "<ruby>漢<rt>kan</rt></ruby>" becomes "漢(kan)"; only the listed tags are removed, so
        // others such as "<font>" stay in the text.
        stripped.replace(readings, QStringLiteral("(\\1)"));
        stripped.remove(tags);
    }
    if (stripped.contains(QLatin1Char('&'))) {
        // WebVTT's escapes, undone once the tags are gone so that "&lt;" stays text.
        static const std::pair<const char*, const char16_t*> entities[] = {
            {"&lt;", u"<"}, {"&gt;", u">"}, {"&nbsp;", u"\u00A0"}, {"&lrm;", u"\u200E"},
            {"&rlm;", u"\u200F"}, {"&amp;", u"&"}};
        // "&amp;" is replaced last so that "&amp;lt;" ends as the text "&lt;" instead of "<".
        for (const auto& [name, character] : entities)
            stripped.replace(QLatin1String(name), QString::fromUtf16(character));
    }
    return stripped;
}

QString cueBodyText(const QString& text)
{
    // A blank line would end the cue and a "-->" would read as a timing line.
    QStringList lines;
    // Blank lines are dropped because they would end the cue early.
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty())
            continue;
        QString kept = line.toString();
        // Repeated because one pass can form a new arrow: "--->" becomes "-->", then "->".
        while (kept.contains(QLatin1String("-->")))
            kept.replace(QLatin1String("-->"), QLatin1String("->"));
        lines.append(kept);
    }
    return lines.join(QLatin1Char('\n'));
}

QString srtBlock(qsizetype position, const QString& text, double start, double end)
{
    // The number is 1-based, and SRT output strips WebVTT markup while the VTT branch of
    // subtitleText keeps it.
    return QString::number(position + 1) + QLatin1Char('\n') + formatClockTime(start, u",")
        + QLatin1String(" --> ") + formatClockTime(end, u",") + QLatin1Char('\n')
        + cueBodyText(strippedSubtitleMarkup(text)) + QLatin1Char('\n');
}

QString skippedCuesNote(const QString& fileName, qint64 skipped)
{
    if (skipped <= 0)
        return QString();
    // Empty for zero or fewer; two skipped in "a.srt" gives "a.srt: 2 unreadable subtitles left
    // out".
    return QStringLiteral("%1: %2 unreadable subtitle%3 left out")
        .arg(fileName, QString::number(skipped), skipped == 1 ? QString() : QStringLiteral("s"));
}

QString subtitleText(const QList<SubtitleCue>& cues, SubtitleFormat format)
{
    QStringList parts;
    parts.reserve(cues.size());
    switch (format) {
    case SubtitleFormat::srt:
        for (qsizetype i = 0; i < cues.size(); ++i)
            parts.append(srtBlock(i, cues[i].text, cues[i].start, cues[i].end));
        // Each block already ends in a newline, so joining with another one leaves a blank line
        // between cues.
        return parts.join(QLatin1Char('\n'));
    case SubtitleFormat::vtt:
        for (const SubtitleCue& cue : cues)
            parts.append(formatClockTime(cue.start, u".") + QLatin1String(" --> ")
                         + formatClockTime(cue.end, u".") + QLatin1Char('\n') + cueBodyText(cue.text)
                         + QLatin1Char('\n'));
        return QStringLiteral("WEBVTT\n\n") + parts.join(QLatin1Char('\n'));
    case SubtitleFormat::ass:
    case SubtitleFormat::ssa: {
        const bool ass = format == SubtitleFormat::ass;
        for (const SubtitleCue& cue : cues) {
            QString line = strippedSubtitleMarkup(cue.text);
            // Line breaks become "\N", the reverse of what assText reads.
            line.replace(QLatin1Char('\n'), QLatin1String("\\N"));
            // The layer or Marked value, Default style, empty name and effect and zero margins
            // fill the ten columns of the header's Format line.
            parts.append(QLatin1String(ass ? "Dialogue: 0," : "Dialogue: Marked=0,")
                         + formatASSTime(cue.start) + QLatin1Char(',') + formatASSTime(cue.end)
                         + QLatin1String(",Default,,0,0,0,,") + line);
        }
        return (ass ? assHeader() : ssaHeader()) + QLatin1Char('\n')
            + parts.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    case SubtitleFormat::txt:
    case SubtitleFormat::unknown:
        break;
    }
    // txt and unknown fall through to plain text: markup stripped, times dropped, one output line
    // per cue with its inner line breaks turned into spaces.
    for (const SubtitleCue& cue : cues) {
        QString line = strippedSubtitleMarkup(cue.text);
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        parts.append(line);
    }
    return parts.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace qv
