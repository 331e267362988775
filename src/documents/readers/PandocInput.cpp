/*
 * Prepares a Word, OpenDocument or RTF file for pandoc and gathers what the reader needs besides:
 * the title, the body text, styles, running header and footer, and which tables show a full grid.
 * prepare is the entry point. It reads an RTF file whole, or only the chosen parts of a zip
 * package, while still inflating every other entry. It rewrites the main part through the helpers
 * below (lifting text boxes, splitting displayed equations, boxing empty accents, updating
 * SAVEDATE results, marking page breaks). When the rewritten bytes differ, it writes a fresh copy
 * into the work folder and points the result's path at it. The horizontal and vertical flags are
 * shared by every border reader here, and a grid is both of them together.
 */
#include "documents/readers/PandocInput.h"

#include "documents/readers/OpenDocumentFlattener.h"
#include "documents/readers/RtfDecoder.h"
#include "documents/readers/ZipPackageReader.h"
#include "documents/styles/OpenDocumentStyleReader.h"
#include "documents/styles/RtfStyleReader.h"
#include "documents/styles/WordStyleReader.h"
#include "documents/writers/ZipPackageWriter.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "model/errors/SystemError.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QUuid>
#include <QXmlStreamReader>

#include <cerrno>

namespace qv {
namespace {

// The byte limit handed to readAll for each part that is kept or copied.
constexpr qint64 partLimit = 256LL * 1024 * 1024;

// An upper-case UUID without braces, followed by "-source." and the extension, so each call names
// a new file in the work folder.
QString freshPath(const QString& workFolder, const QString& ext)
{
    return QDir(workFolder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                     + QStringLiteral("-source.") + ext);
}

void writeWhole(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    // NewOnly makes the open fail rather than overwrite a file that already exists.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw SystemError::fromErrno(EEXIST, QStringLiteral("Cannot create ") + path);
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        // errno is taken before close and remove can change it; a zero errno is reported as EIO.
        const int error = errno ? errno : EIO;
        out.close();
        // A short write or failed flush removes the partial file, so no truncated source is left
        // behind.
        QFile::remove(path);
        throw SystemError::fromErrno(error, QStringLiteral("Cannot write ") + path);
    }
    out.close();
}

// A Word border that shows: not nil or none, and not of zero width.
bool wordBorderShows(const QXmlStreamAttributes& attributes)
{
    // For example, w:val="single" with w:sz="0" does not show, w:val="single" with no w:sz shows,
    // and a missing w:val never shows.
    const QString value = attributes.value(QLatin1String("w:val")).toString();
    if (value.isEmpty() || value == QLatin1String("nil") || value == QLatin1String("none"))
        return false;
    const QString size = attributes.value(QLatin1String("w:sz")).toString();
    return size.isEmpty() || size.toInt() > 0;
}

// Bit flags combined with |; horizontal | vertical, that is 3, is what every caller treats as a
// grid.
constexpr int horizontal = 1;
constexpr int vertical = 2;

// Maps a Word border element's qualified name to the direction it draws; any other name gives 0
// and adds nothing when or-ed in.
int borderSide(QStringView element)
{
    static const QStringList across{QStringLiteral("w:top"), QStringLiteral("w:bottom"), QStringLiteral("w:insideH")};
    static const QStringList down{QStringLiteral("w:left"), QStringLiteral("w:right"), QStringLiteral("w:start"),
                                  QStringLiteral("w:end"), QStringLiteral("w:insideV")};
    if (across.contains(element))
        return horizontal;
    if (down.contains(element))
        return vertical;
    return 0;
}

// Start and end (one past) of the first element named tag at or after from, nested ones counted.
std::optional<std::pair<qsizetype, qsizetype>> elementSpan(const QByteArray& xml, const QByteArray& tag, qsizetype from)
{
    // The tag is found by prefix, so the character after it is checked: searching for w:p first
    // meets <w:pPr, whose 'P' rejects it, and the search resumes past it.
    const QByteArray open = '<' + tag;
    const QByteArray close = "</" + tag + '>';
    qsizetype start = from;
    for (;;) {
        start = xml.indexOf(open, start);
        if (start < 0)
            return std::nullopt;
        // A tag name at the very end of the buffer is treated as followed by '>'.
        const char after = start + open.size() < xml.size() ? xml[start + open.size()] : '>';
        if (after == ' ' || after == '>' || after == '/' || after == '\n' || after == '\t' || after == '\r')
            break;
        start += open.size();
    }
    const qsizetype tagEnd = xml.indexOf('>', start);
    if (tagEnd < 0)
        return std::nullopt;
    // A self-closing element ends just after its "/>".
    if (xml[tagEnd - 1] == '/')
        return std::make_pair(start, tagEnd + 1);
    // Only same-named start tags that are not self-closing add depth. In "<w:p><w:p/></w:p>" the
    // inner one is followed by '/', so it is skipped and the span is (0, 17).
    int depth = 1;
    qsizetype at = tagEnd + 1;
    while (depth > 0) {
        const qsizetype nextOpen = xml.indexOf(open, at);
        const qsizetype nextClose = xml.indexOf(close, at);
        // An element whose closing tag never comes gives no span.
        if (nextClose < 0)
            return std::nullopt;
        if (nextOpen >= 0 && nextOpen < nextClose) {
            const qsizetype openEnd = xml.indexOf('>', nextOpen);
            const char after = nextOpen + open.size() < xml.size() ? xml[nextOpen + open.size()] : '>';
            if ((after == ' ' || after == '>' || after == '\n' || after == '\t' || after == '\r') && openEnd > 0
                && xml[openEnd - 1] != '/')
                ++depth;
            at = nextOpen + open.size();
        } else {
            --depth;
            at = nextClose + close.size();
        }
    }
    return std::make_pair(start, at);
}

// Page breaks as runs and as paragraphs that begin a page.
QByteArray markPageBreaks(const QByteArray& documentXml)
{
    // Each page-type w:br inside a run is replaced in place by a w:t holding the mark character,
    // so the break becomes text.
    static const QRegularExpression pageBreak(QStringLiteral("<w:br\\b[^>]*w:type=\"page\"[^>]*/>"));
    // A paragraph whose own pPr holds pageBreakBefore (no value, or 1, true or on) gets a run with
    // the same mark right after that pPr. The (?!</w:pPr>) guards keep the match inside a single
    // pPr.
    static const QRegularExpression breakBefore(
        QStringLiteral("(<w:pPr>(?:(?!</w:pPr>).)*<w:pageBreakBefore(?:\\s+w:val=\"(?:1|true|on)\")?\\s*/>(?:(?!</w:pPr>).)*</w:pPr>)"),
        QRegularExpression::DotMatchesEverythingOption);
    // A plain byte search spares the UTF-8 round trip and both regular expressions for a document
    // with no page breaks.
    if (!documentXml.contains("w:type=\"page\"") && !documentXml.contains("<w:pageBreakBefore"))
        return documentXml;
    QString text = QString::fromUtf8(documentXml);
    text.replace(pageBreak, QStringLiteral("<w:t>&#xE00C;</w:t>"));
    text.replace(breakBefore, QStringLiteral("\\1<w:r><w:t>&#xE00C;</w:t></w:r>"));
    return text.toUtf8();
}

// When the file was last saved, as its properties state it.
std::optional<QDateTime> savedDate(const QByteArray& coreXml)
{
    // Only the first dcterms:modified is read; text that is not an ISO date gives no date, and no
    // SAVEDATE field is then touched.
    static const QRegularExpression modified(QStringLiteral("<dcterms:modified[^>]*>([^<]+)</dcterms:modified>"));
    const QRegularExpressionMatch m = modified.match(QString::fromUtf8(coreXml));
    if (!m.hasMatch())
        return std::nullopt;
    const QDateTime when = QDateTime::fromString(m.captured(1).trimmed(), Qt::ISODate);
    return when.isValid() ? std::optional<QDateTime>(when) : std::nullopt;
}

// SAVEDATE fields show the date the file was saved, as Word and LibreOffice show them when the
// document is printed, not the result stored when the field last ran. Only date pictures made
// of days, months and years are rewritten.
QByteArray updateSaveDates(const QByteArray& documentXml, const std::optional<QDateTime>& saved)
{
    if (!saved || !documentXml.contains("SAVEDATE"))
        return documentXml;
    // Group 1 runs from the instruction through the separate mark. Group 2 or 3 is the \@ picture,
    // quoted as an entity or as a plain quote. Group 4 is the shown result, up to the first end
    // mark.
    static const QRegularExpression field(QStringLiteral(
        "(<w:instrText[^>]*>\\s*SAVEDATE(?:\\s+\\\\@\\s+&quot;([^&<]*)&quot;|\\s+\\\\@\\s+\"([^\"<]*)\")?[^<]*</w:instrText>"
        "(?:(?!w:fldCharType=\"separate\").)*w:fldCharType=\"separate\"/>)"
        "((?:(?!w:fldCharType=\"end\").)*)"),
        QRegularExpression::DotMatchesEverythingOption);
    // Only pictures built of d, M, y, spaces and , . / - are rewritten. "dddd, MMMM d, yyyy"
    // passes, but a picture holding h:mm fails and that field keeps its stored result.
    static const QRegularExpression picture(QStringLiteral("^[dMy ,./\\-]+$"));
    static const QRegularExpression texts(QStringLiteral("(<w:t(?:\\s[^>]*)?>)[^<]*(</w:t>)"));
    const QString xml = QString::fromUtf8(documentXml);
    QString out;
    qsizetype last = 0;
    for (auto it = field.globalMatch(xml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString format = !m.captured(2).isEmpty() ? m.captured(2) : m.captured(3);
        // A field without a \@ switch shows month/day/year without leading zeros.
        if (format.isEmpty())
            format = QStringLiteral("M/d/yyyy");
        if (!picture.match(format).hasMatch())
            continue;
        // The picture is formatted in US English, so month and day names come out in English
        // whatever the system locale is.
        const QString date = QLocale(QLocale::English, QLocale::UnitedStates).toString(saved->date(), format);
        QString result = m.captured(4);
        bool first = true;
        QString rewritten;
        qsizetype at = 0;
        // The first w:t of the result gets the escaped date and every later w:t is emptied, so a
        // result split over several runs shows the date once.
        for (auto t = texts.globalMatch(result); t.hasNext();) {
            const QRegularExpressionMatch text = t.next();
            rewritten += QStringView(result).mid(at, text.capturedStart() - at);
            rewritten += text.captured(1) + (first ? date.toHtmlEscaped() : QString()) + text.captured(2);
            first = false;
            at = text.capturedEnd();
        }
        // A result with no w:t to hold the date is left as it is, and so is the text before it.
        if (first)
            continue;
        rewritten += QStringView(result).mid(at);
        out += QStringView(xml).mid(last, m.capturedStart(4) - last);
        out += rewritten;
        last = m.capturedEnd(4);
    }
    // last stays 0 only when no field was rewritten, and the input is then returned untouched.
    if (last == 0)
        return documentXml;
    out += QStringView(xml).mid(last);
    return out.toUtf8();
}

// Paragraphs whose style begins a page start with a page mark.
QByteArray markOpenDocumentPageBreaks(const QByteArray& contentXml, const QByteArray& stylesXml)
{
    QStringList breaking;
    // styles.xml is read before content.xml, so named styles and the content's automatic styles
    // both count; a name listed twice is harmless.
    for (const QByteArray* xml : {&stylesXml, &contentXml}) {
        QXmlStreamReader reader(*xml);
        QString current;
        while (!reader.atEnd() && !reader.hasError()) {
            reader.readNext();
            if (!reader.isStartElement())
                continue;
            // current holds the most recent style:style name, and a paragraph-properties element
            // with fo:break-before="page" adds that name to the list.
            if (reader.qualifiedName() == QLatin1String("style:style"))
                current = reader.attributes().value(QLatin1String("style:name")).toString();
            else if (reader.qualifiedName() == QLatin1String("style:paragraph-properties") && !current.isEmpty()
                     && reader.attributes().value(QLatin1String("fo:break-before")) == QLatin1String("page"))
                breaking.append(current);
        }
    }
    if (breaking.isEmpty())
        return contentXml;
    QString text = QString::fromUtf8(contentXml);
    // Matches a text:p or text:h start tag that is not self-closing and that names a style. The
    // mark goes right after the tag, so it is the paragraph's first character.
    static const QRegularExpression paragraph(QStringLiteral("<text:(?:p|h)\\b[^>]*\\btext:style-name=\"([^\"]*)\"[^>]*(?<!/)>"));
    QString marked;
    qsizetype last = 0;
    for (auto it = paragraph.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!breaking.contains(m.captured(1)))
            continue;
        // Everything up to the end of the matched start tag is copied before the mark is added;
        // unmatched paragraphs are copied later with the text between.
        marked += QStringView(text).mid(last, m.capturedEnd() - last);
        marked += QChar(RtfDecoder::pageMark);
        last = m.capturedEnd();
    }
    marked += QStringView(text).mid(last);
    return marked.toUtf8();
}

// Returns the first dc:title in the part, its child elements' text included and its whitespace
// simplified. A title that is empty after that gives no title.
std::optional<QString> propertyTitle(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("title")
            && reader.namespaceUri() == QLatin1String("http://purl.org/dc/elements/1.1/")) {
            const QString title = reader.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
            if (title.isEmpty())
                return std::nullopt;
            return title;
        }
    }
    return std::nullopt;
}

// The parts of a package that are looked into; the others stay in the file.
struct PackageParts {
    // Part name to bytes; a part that was not wanted or not found reads as an empty array.
    QHash<QString, QByteArray> parts;
    QByteArray part(const QString& name) const { return parts.value(name); }
};

// Passed to ZipPackageReader; prepare compares a caught EngineError's message with brokenPackage
// to tell a damaged file from other failures.
const QString brokenPackage = QStringLiteral("broken");
const QString outsizedPackage = QStringLiteral("outsized");

// Every part is inflated once, so a damaged one (a bad checksum, data that does not inflate)
// is found here: pandoc would leave it out, or read what it could of it, and say nothing.
PackageParts readPackage(const QString& file, const QStringList& wanted, std::stop_token stop)
{
    PackageParts parts;
    ZipPackageReader package(file, {brokenPackage, outsizedPackage}, stop);
    // One 64 KiB scratch buffer is reused to drain every unwanted entry.
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    package.forEachEntry([&](const QString& name, ZipPackageReader::Entry& entry) {
        if (wanted.contains(name)) {
            parts.parts.insert(name, entry.readAll(partLimit));
            return;
        }
        // Reading each unwanted entry to its end inflates and checks it, even though its bytes are
        // dropped.
        while (entry.read(buffer.data(), buffer.size()) > 0) {
        }
    });
    return parts;
}

// The package again at a fresh path in the work folder, one part changed, an ODT's mimetype
// kept first and stored.
QString writePackage(const QString& file, const QString& workFolder, const QString& ext, const QString& changed,
                     const QByteArray& bytes, std::stop_token stop)
{
    const QString path = freshPath(workFolder, ext);
    ZipPackageWriter writer(path, stop);
    ZipPackageReader package(file, {brokenPackage, brokenPackage}, stop);
    package.forEachEntry([&](const QString& name, ZipPackageReader::Entry& entry) {
        // The changed part takes the new bytes; every other entry is copied in the source's order.
        // mimetype is stored, not deflated, so an ODT's first entry stays as it was.
        if (name == changed)
            writer.add(name, bytes, ZipPackageWriter::Method::deflated);
        else
            writer.add(name, entry.readAll(partLimit),
                       name == QLatin1String("mimetype") ? ZipPackageWriter::Method::stored : ZipPackageWriter::Method::deflated);
    });
    writer.finish();
    return path;
}

// The original when the package cannot be read again (pandoc then says why).
QString rewritePackage(const QString& file, const QString& workFolder, const QString& ext, const QString& changed,
                       const QByteArray& bytes, std::stop_token stop)
{
    // Only EngineError is caught here, and then the original path is returned; anything else
    // thrown reaches prepare's caller.
    try {
        return writePackage(file, workFolder, ext, changed, bytes, stop);
    } catch (const EngineError&) {
        return file;
    }
}

// Cell borders both across and down somewhere in the file.
bool isMarkedRtfBorder(const QByteArray& rtf)
{
    // Each pattern needs a cell border control followed by a \brdr style that is not nil or none.
    // For example, "\clbrdrt\brdrs" counts as across, while "\clbrdrl\brdrnil" does not count as
    // down. The two may match in different tables.
    static const QRegularExpression across(QStringLiteral("\\\\clbrdr[tb]\\s*\\\\brdr(?!nil|none)[a-z]"));
    static const QRegularExpression down(QStringLiteral("\\\\clbrdr[lr]\\s*\\\\brdr(?!nil|none)[a-z]"));
    const QString text = QString::fromLatin1(rtf);
    return across.match(text).hasMatch() && down.match(text).hasMatch();
}

} // namespace

QByteArray PandocInput::liftTextBoxes(const QByteArray& documentXml)
{
    QByteArray xml = documentXml;
    // Holders tried for the element that encloses a box; a box in mc:AlternateContent is taken out
    // together with its fallback copy.
    static const QList<QByteArray> holders{"mc:AlternateContent", "w:drawing", "w:pict", "w:object"};
    // Nothing before done holds a box: the boxes moved out land after it.
    qsizetype done = 0;
    // Each lift moves the rest of the part; a file of thousands of boxes keeps the later ones.
    constexpr int mostBoxes = 500;
    for (int pass = 0; pass < mostBoxes; ++pass) {
        // Finds the first box at or after done.
        const qsizetype box = xml.indexOf("<w:txbxContent", done);
        if (box < 0)
            break;
        // The outermost holder of the first box.
        std::optional<std::pair<qsizetype, qsizetype>> holder;
        // For each holder name, spans that end before the box are stepped over; the first span
        // that reaches past the box encloses it. Across all names, the earliest start wins, which
        // is the outermost holder.
        for (const QByteArray& tag : holders) {
            qsizetype from = done;
            while (auto span = elementSpan(xml, tag, from)) {
                if (span->first > box)
                    break;
                if (span->second > box) {
                    if (!holder || span->first < holder->first)
                        holder = span;
                    break;
                }
                from = span->second;
            }
        }
        const auto content = elementSpan(xml, "w:txbxContent", box);
        // done moves one byte past the box so the next pass looks for the next one.
        if (!holder || !content) {
            // A box outside any holder we know stays where it is.
            done = box + 1;
            continue;
        }
        // The box's inner content, without its own txbxContent tags; an empty box gives empty
        // bytes.
        const qsizetype innerStart = xml.indexOf('>', content->first) + 1;
        const qsizetype innerEnd = content->second - QByteArrayLiteral("</w:txbxContent>").size();
        const QByteArray inner = innerEnd > innerStart ? xml.mid(innerStart, innerEnd - innerStart) : QByteArray();
        // The whole holder is removed, drawing and fallback included.
        xml.remove(holder->first, holder->second - holder->first);
        // With the holder gone, the next </w:p> after its place closes the paragraph that held it.
        // The box's blocks go right after it, 6 being the length of "</w:p>".
        const qsizetype paragraphEnd = xml.indexOf("</w:p>", holder->first);
        if (paragraphEnd < 0)
            break;
        xml.insert(paragraphEnd + 6, inner);
        // The search resumes where the holder stood, so a box nested in the lifted content is
        // found on a later pass.
        done = holder->first;
    }
    return xml;
}

namespace {

// A run that only breaks the line, at the edge of what is left of a paragraph once its
// displayed equations are taken out: the equation's own line ends there.
QString trimBreakRuns(QString piece)
{
    // Strips runs made only of optional run properties and one w:br that is neither a page nor a
    // column break, at the start and at the end of a piece. For example,
    // "<w:r><w:br/></w:r><w:r><w:t>x</w:t></w:r>" loses its first run.
    static const QRegularExpression leading(
        QStringLiteral("^(?:\\s*<w:r(?:\\s[^>]*)?>\\s*(?:<w:rPr>(?:(?!</w:rPr>).)*</w:rPr>)?\\s*"
                       "<w:br(?![^>]*w:type=\"(?:page|column)\")[^>]*/>\\s*</w:r>)+"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression trailing(
        QStringLiteral("(?:<w:r(?:\\s[^>]*)?>\\s*(?:<w:rPr>(?:(?!</w:rPr>).)*</w:rPr>)?\\s*"
                       "<w:br(?![^>]*w:type=\"(?:page|column)\")[^>]*/>\\s*</w:r>\\s*)+$"),
        QRegularExpression::DotMatchesEverythingOption);
    piece.remove(leading);
    piece.remove(trailing);
    return piece;
}

// Whether a piece of a paragraph shows anything: text, an equation, a picture, a symbol.
bool showsContent(const QString& piece)
{
    // The character after each name must be whitespace, '>' or '/', so "<w:tab/>" does not count
    // as w:t.
    static const QRegularExpression shown(
        QStringLiteral("<(?:w:t|w:delText|m:oMath|w:drawing|w:pict|w:object|w:sym)[\\s>/]"));
    return shown.match(piece).hasMatch();
}

} // namespace

QByteArray PandocInput::separateDisplayMath(const QByteArray& documentXml)
{
    if (!documentXml.contains("<m:oMathPara"))
        return documentXml;
    QByteArray xml = documentXml;
    qsizetype from = 0;
    // Walks paragraphs in order from from; each span found is one paragraph with its nested
    // elements.
    while (auto paragraph = elementSpan(xml, "w:p", from)) {
        const auto [start, end] = *paragraph;
        from = end;
        // No displayed equation after this paragraph's start means none is left anywhere, and the
        // walk ends. One beyond the paragraph's end is skipped for now.
        const qsizetype math = xml.indexOf("<m:oMathPara", start);
        if (math < 0)
            break;
        if (math >= end)
            continue;
        const QByteArray whole = xml.mid(start, end - start);
        if (whole.endsWith("/>"))
            continue;
        // A paragraph holding others (a text box left in place) is left as it is.
        const qsizetype openEnd = whole.indexOf('>') + 1;
        if (elementSpan(whole, "w:p", openEnd))
            continue;
        const QByteArray open = whole.left(openEnd);
        // The paragraph's pPr is repeated on every new paragraph, but only when it is the first
        // child, with nothing but whitespace before it.
        qsizetype bodyStart = openEnd;
        QByteArray properties;
        if (const auto pPr = elementSpan(whole, "w:pPr", openEnd);
            pPr && whole.mid(openEnd, pPr->first - openEnd).trimmed().isEmpty()) {
            properties = whole.mid(pPr->first, pPr->second - pPr->first);
            bodyStart = pPr->second;
        }
        const qsizetype bodyEnd = whole.size() - QByteArrayLiteral("</w:p>").size();
        // The paragraph's pieces in order: what lies between its displayed equations, and each of them.
        QList<std::pair<QByteArray, bool>> pieces;
        qsizetype at = bodyStart;
        while (auto display = elementSpan(whole, "m:oMathPara", at)) {
            // A display that would end past the paragraph's closing tag stops the split; the rest
            // stays in the last text piece.
            if (display->second > bodyEnd)
                break;
            pieces.append({whole.mid(at, display->first - at), false});
            pieces.append({whole.mid(display->first, display->second - display->first), true});
            at = display->second;
        }
        pieces.append({whole.mid(at, bodyEnd - at), false});
        int shown = 0;
        int displays = 0;
        for (const auto& [piece, isDisplay] : std::as_const(pieces)) {
            displays += isDisplay ? 1 : 0;
            shown += !isDisplay && showsContent(QString::fromUtf8(piece)) ? 1 : 0;
        }
        // One equation alone in its paragraph is what pandoc reads.
        if (displays == 0 || (displays == 1 && shown == 0))
            continue;
        QByteArray rewritten;
        for (const auto& [piece, isDisplay] : std::as_const(pieces)) {
            // Each displayed equation and each text piece that still shows something after
            // trimming its edge breaks becomes a paragraph of its own. Each one reuses the
            // original start tag and properties. For example, text, an equation and text become
            // three paragraphs.
            const QString text = isDisplay ? QString::fromUtf8(piece) : trimBreakRuns(QString::fromUtf8(piece));
            if (!isDisplay && !showsContent(text))
                continue;
            rewritten += open + properties + text.toUtf8() + "</w:p>";
        }
        xml.replace(start, end - start, rewritten);
        // The walk resumes after the paragraphs just written, which hold no further equation to
        // split.
        from = start + rewritten.size();
    }
    return xml;
}

QByteArray PandocInput::boxEmptyAccents(const QByteArray& documentXml)
{
    // Matches only a bare <m:acc> start tag whose accPr sets an empty m:chr; an accent with
    // attributes on its start tag is not matched.
    static const QRegularExpression emptyAccent(QStringLiteral("^<m:acc>\\s*<m:accPr>(?:(?!</m:accPr>).)*"
                                                               "<m:chr\\s+m:val=\"\"\\s*/>(?:(?!</m:accPr>).)*</m:accPr>"),
                                                QRegularExpression::DotMatchesEverythingOption);
    // A byte search spares the walk when no accent or empty value is present at all.
    if (!documentXml.contains("<m:acc>") || !documentXml.contains("m:val=\"\""))
        return documentXml;
    QByteArray xml = documentXml;
    qsizetype from = 0;
    while (auto accent = elementSpan(xml, "m:acc", from)) {
        const auto [start, end] = *accent;
        // The match is tried on at most the first 4096 bytes of the accent. Its length is turned
        // back into UTF-8 bytes before any offset is used.
        const QString head = QString::fromUtf8(xml.mid(start, std::min<qsizetype>(end - start, 4096)));
        const QRegularExpressionMatch match = emptyAccent.match(head);
        if (!match.hasMatch() || !xml.mid(start, end - start).endsWith("</m:acc>")) {
            // Moving one byte past the start reaches accents nested inside this one.
            from = start + 1;
            continue;
        }
        // The accent's base drawn without one, as the file shows it.
        const qsizetype headBytes = match.captured(0).toUtf8().size();
        // The closing tag is replaced first, while end is still valid. Replacing the head first
        // would shift it, since "<m:box>" is shorter than the head.
        xml.replace(end - qsizetype(sizeof("</m:acc>") - 1), sizeof("</m:acc>") - 1, "</m:box>");
        xml.replace(start, headBytes, "<m:box>");
        from = start + 1;
    }
    return xml;
}

QList<bool> PandocInput::wordTableBorders(const QByteArray& documentXml, const QByteArray& stylesXml)
{
    // A table style: its parent style and, once it has a border block, the sides that block shows.
    struct Style {
        QString basedOn;
        std::optional<int> borders; // sides that show
    };
    QHash<QString, Style> styles;
    QString defaultStyle;
    {
        QXmlStreamReader reader(stylesXml);
        QString current;
        bool inTablePr = false;
        while (!reader.atEnd() && !reader.hasError()) {
            reader.readNext();
            const QStringView name = reader.qualifiedName();
            if (reader.isStartElement()) {
                if (name == QLatin1String("w:style")) {
                    current.clear();
                    if (reader.attributes().value(QLatin1String("w:type")) == QLatin1String("table")) {
                        current = reader.attributes().value(QLatin1String("w:styleId")).toString();
                        // Only table styles are recorded; while any other style is read, current
                        // stays empty and its children are passed over.
                        styles.insert(current, {});
                        const QStringView isDefault = reader.attributes().value(QLatin1String("w:default"));
                        if (isDefault == QLatin1String("1") || isDefault == QLatin1String("true"))
                            defaultStyle = current;
                    }
                } else if (current.isEmpty()) {
                    continue;
                } else if (name == QLatin1String("w:tblStylePr")) {
                    // Borders of the first row or column only are no grid.
                    reader.skipCurrentElement();
                } else if (name == QLatin1String("w:basedOn")) {
                    styles[current].basedOn = reader.attributes().value(QLatin1String("w:val")).toString();
                } else if (name == QLatin1String("w:tblBorders") || name == QLatin1String("w:tcBorders")) {
                    inTablePr = true;
                    // A border block sets the sides to 0 even if none shows, and styleBorders then
                    // stops there instead of inheriting from the parent style.
                    if (!styles[current].borders)
                        styles[current].borders = 0;
                } else if (inTablePr && wordBorderShows(reader.attributes())) {
                    *styles[current].borders |= borderSide(name);
                }
            } else if (reader.isEndElement()) {
                if (name == QLatin1String("w:tblBorders") || name == QLatin1String("w:tcBorders"))
                    inTablePr = false;
                else if (name == QLatin1String("w:style"))
                    current.clear();
            }
        }
    }
    // Follows basedOn for at most 20 steps, so a cycle of styles ends. An unknown id or a chain
    // with no border block gives 0.
    const auto styleBorders = [&](QString id) {
        for (int depth = 0; depth < 20 && !id.isEmpty(); ++depth) {
            const auto it = styles.constFind(id);
            if (it == styles.constEnd())
                return 0;
            if (it->borders)
                return *it->borders;
            id = it->basedOn;
        }
        return 0;
    };

    struct Table {
        qsizetype index = 0;
        QString style;
        std::optional<int> direct;
        int cellBorders = 0;
    };
    QList<bool> result;
    QList<Table> open;
    QXmlStreamReader reader(documentXml);
    int borderDepth = 0; // inside w:tblBorders or w:tcBorders
    bool tableLevel = false;
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        const QStringView name = reader.qualifiedName();
        if (reader.isStartElement()) {
            if (name == QLatin1String("w:tbl")) {
                // A table's index is taken at its start tag, so the result lists outer tables
                // before the tables inside them, in document order.
                open.append({result.size(), {}, {}, 0});
                result.append(false);
            } else if (open.isEmpty()) {
                continue;
            } else if (name == QLatin1String("w:tblStyle")) {
                open.last().style = reader.attributes().value(QLatin1String("w:val")).toString();
            } else if (name == QLatin1String("w:tblBorders")) {
                // Borders set on the table itself replace what its style gives; tcBorders add the
                // sides of any cell, collected over all of them.
                borderDepth = 1;
                tableLevel = true;
                if (!open.last().direct)
                    open.last().direct = 0;
            } else if (name == QLatin1String("w:tcBorders")) {
                borderDepth = 1;
                tableLevel = false;
            } else if (borderDepth > 0 && wordBorderShows(reader.attributes())) {
                // A border inside tcBorders counts for the innermost open table, so a nested
                // table's cells do not mark its outer table.
                if (tableLevel)
                    *open.last().direct |= borderSide(name);
                else
                    open.last().cellBorders |= borderSide(name);
            }
        } else if (reader.isEndElement()) {
            if (name == QLatin1String("w:tblBorders") || name == QLatin1String("w:tcBorders")) {
                borderDepth = 0;
            } else if (name == QLatin1String("w:tbl") && !open.isEmpty()) {
                const Table table = open.takeLast();
                // A table without w:tblStyle takes the style marked w:default.
                const int fromStyle = styleBorders(table.style.isEmpty() ? defaultStyle : table.style);
                // A grid has lines both ways; a rule under the head row alone is none.
                result[table.index] = (table.cellBorders | table.direct.value_or(fromStyle)) == (horizontal | vertical);
            }
        }
    }
    return result;
}

QList<bool> PandocInput::openDocumentTableBorders(const QByteArray& contentXml, const QByteArray& stylesXml)
{
    QHash<QString, int> cellStyles; // sides that show
    // Records the sides each table-cell style shows; content.xml is read last, so its automatic
    // style of the same name replaces one from styles.xml.
    const auto readStyles = [&](const QByteArray& xml) {
        QXmlStreamReader reader(xml);
        QString current;
        while (!reader.atEnd() && !reader.hasError()) {
            reader.readNext();
            if (!reader.isStartElement())
                continue;
            const QStringView name = reader.qualifiedName();
            if (name == QLatin1String("style:style")) {
                current = reader.attributes().value(QLatin1String("style:family")) == QLatin1String("table-cell")
                              ? reader.attributes().value(QLatin1String("style:name")).toString()
                              : QString();
            } else if (name == QLatin1String("style:table-cell-properties") && !current.isEmpty()) {
                int sides = 0;
                for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                    const QStringView name = attribute.qualifiedName();
                    if (!name.startsWith(QLatin1String("fo:border")))
                        continue;
                    const QString value = attribute.value().toString().trimmed();
                    // A border of none or one starting with a zero width is left out. "0.5pt solid
                    // #000000" counts, and so does "0.06pt ..." because it does not start with
                    // "0pt".
                    if (value.isEmpty() || value == QLatin1String("none") || value.startsWith(QLatin1String("0pt"))
                        || value.startsWith(QLatin1String("0cm")) || value.startsWith(QLatin1String("0in")))
                        continue;
                    if (name == QLatin1String("fo:border"))
                        sides |= horizontal | vertical;
                    else if (name == QLatin1String("fo:border-top") || name == QLatin1String("fo:border-bottom"))
                        sides |= horizontal;
                    else if (name == QLatin1String("fo:border-left") || name == QLatin1String("fo:border-right"))
                        sides |= vertical;
                }
                cellStyles.insert(current, sides);
            }
        }
    };
    readStyles(stylesXml);
    readStyles(contentXml);

    QList<int> sides;
    QList<qsizetype> open;
    QXmlStreamReader reader(contentXml);
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        const QStringView name = reader.qualifiedName();
        if (reader.isStartElement()) {
            if (name == QLatin1String("table:table")) {
                open.append(sides.size());
                sides.append(0);
            } else if (!open.isEmpty() && name == QLatin1String("table:table-cell")) {
                // A cell's style sides are or-ed into the innermost open table. A cell with no
                // style name, or an unknown one, adds 0.
                sides[open.last()] |= cellStyles.value(reader.attributes().value(QLatin1String("table:style-name")).toString());
            }
        } else if (reader.isEndElement() && name == QLatin1String("table:table") && !open.isEmpty()) {
            open.removeLast();
        }
    }
    QList<bool> result;
    for (const int shown : std::as_const(sides))
        result.append(shown == (horizontal | vertical));
    return result;
}

QString PandocInput::wordBodyText(const QByteArray& documentXml)
{
    QXmlStreamReader reader(documentXml);
    QString text;
    bool inText = false;
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        const QStringView name = reader.qualifiedName();
        if (reader.isStartElement()) {
            // The fallback repeats a box's text for readers that do not know the shape.
            if (name == QLatin1String("mc:Fallback")) {
                // Skipping the fallback keeps a text box's words from being counted twice.
                reader.skipCurrentElement();
                continue;
            }
            // Characters count only directly inside w:t. Tabs and breaks become spaces, and each
            // paragraph end becomes a newline.
            inText = name == QLatin1String("w:t");
            if (name == QLatin1String("w:tab") || name == QLatin1String("w:br") || name == QLatin1String("w:cr"))
                text += QLatin1Char(' ');
        } else if (reader.isEndElement()) {
            inText = false;
            if (name == QLatin1String("w:p"))
                text += QLatin1Char('\n');
        } else if (reader.isCharacters() && inText) {
            text += reader.text();
        }
    }
    return text;
}

PandocInput::Prepared PandocInput::prepare(const QString& file, const QString& format, const QString& workFolder,
                                           std::stop_token stop)
{
    Prepared prepared;
    prepared.path = file;
    // contentBytes starts as the file's size. It is replaced by the RTF's size, or raised to the
    // main part's size when that is larger.
    prepared.contentBytes = QFileInfo(file).size();
    if (format == QLatin1String("rtf")) {
        QFile in(file);
        // An RTF file that cannot be opened is handed on under its own path with nothing gathered.
        if (!in.open(QIODevice::ReadOnly))
            return prepared;
        const QByteArray rtf = in.readAll();
        prepared.contentBytes = rtf.size();
        throwIfCancelled(stop);
        prepared.anyBorders = isMarkedRtfBorder(rtf);
        // \nesttableprops or \itap from 2 to 9 marks a table nested in a table;
        // betterThroughOffice is set when either appears anywhere.
        static const QRegularExpression nested(QStringLiteral("\\\\(?:nesttableprops|itap[2-9])"));
        prepared.betterThroughOffice = nested.match(QString::fromLatin1(rtf)).hasMatch();
        const QByteArray decoded = RtfDecoder::toUtf8(rtf);
        throwIfCancelled(stop);
        prepared.styles = RtfStyleReader::read(decoded);
        prepared.title = prepared.styles.title;
        // A fresh file is written only when decoding changed the bytes; otherwise the original
        // path is kept.
        if (decoded != rtf) {
            prepared.path = freshPath(workFolder, QStringLiteral("rtf"));
            writeWhole(prepared.path, decoded);
        }
        return prepared;
    }
    PackageParts parts;
    // Only the parts listed are kept in memory; headers and footers other than the first three by
    // these names read as empty.
    const QStringList wanted = format == QLatin1String("odt")
                                   ? QStringList{QStringLiteral("content.xml"), QStringLiteral("styles.xml"), QStringLiteral("meta.xml")}
                                   : QStringList{QStringLiteral("word/document.xml"), QStringLiteral("word/styles.xml"),
                                                 QStringLiteral("docProps/core.xml"),
                                                 QStringLiteral("word/_rels/document.xml.rels"),
                                                 QStringLiteral("word/header1.xml"), QStringLiteral("word/header2.xml"),
                                                 QStringLiteral("word/header3.xml"), QStringLiteral("word/footer1.xml"),
                                                 QStringLiteral("word/footer2.xml"), QStringLiteral("word/footer3.xml")};
    try {
        parts = readPackage(file, wanted, stop);
    } catch (const EngineError& e) {
        // A damaged package is reported with a sentence for the reader; any other EngineError
        // leaves the original path for pandoc.
        if (e.message() == brokenPackage)
            throw EngineError(QStringLiteral("This document is damaged or not in a supported format"), e.log());
        // pandoc says what is wrong with it.
        return prepared;
    }
    throwIfCancelled(stop);
    if (format == QLatin1String("odt")) {
        const QByteArray content = parts.part(QStringLiteral("content.xml"));
        prepared.contentBytes = std::max<qint64>(prepared.contentBytes, content.size());
        prepared.title = propertyTitle(parts.part(QStringLiteral("meta.xml")));
        // The body text comes from content.xml as saved, before any rewriting.
        if (!content.isEmpty())
            prepared.text = OpenDocumentFlattener::bodyText(content);
        // What pandoc reads: sections, indexes, row groups, fields and boxes opened up.
        const QByteArray flat = content.isEmpty() ? content : OpenDocumentFlattener::flatten(content);
        throwIfCancelled(stop);
        // Borders are counted on the flattened part, in which a table inside a cell has lost its
        // table, row and cell tags. Its cells therefore add nothing.
        prepared.borderedTables = openDocumentTableBorders(flat, parts.part(QStringLiteral("styles.xml")));
        prepared.bordersKnown = true;
        prepared.anyBorders = prepared.borderedTables.contains(true);
        prepared.styles = OpenDocumentStyleReader::read(flat, parts.part(QStringLiteral("styles.xml")));
        const QByteArray rewritten = markOpenDocumentPageBreaks(flat, parts.part(QStringLiteral("styles.xml")));
        // When flattening and marking leave content.xml byte for byte as it was, no copy is
        // written.
        if (rewritten == content)
            return prepared;
        prepared.path = rewritePackage(file, workFolder, QStringLiteral("odt"), QStringLiteral("content.xml"), rewritten, stop);
        return prepared;
    }
    const QByteArray document = parts.part(QStringLiteral("word/document.xml"));
    prepared.contentBytes = std::max<qint64>(prepared.contentBytes, document.size());
    prepared.title = propertyTitle(parts.part(QStringLiteral("docProps/core.xml")));
    // Text and borders come from document.xml as saved, before boxes are lifted or equations
    // split.
    if (!document.isEmpty())
        prepared.text = wordBodyText(document);
    prepared.borderedTables = wordTableBorders(document, parts.part(QStringLiteral("word/styles.xml")));
    prepared.bordersKnown = true;
    prepared.anyBorders = prepared.borderedTables.contains(true);
    if (document.isEmpty())
        return prepared;
    // pandoc keeps only the first displayed equation of a paragraph and none of its text, and
    // gives up on the whole file at an accent without a mark.
    const QByteArray lifted = boxEmptyAccents(separateDisplayMath(liftTextBoxes(document)));
    prepared.styles = WordStyleReader::read(lifted, parts.part(QStringLiteral("word/styles.xml")));
    {
        const QHash<QString, QString> targets =
            WordStyleReader::relationTargets(parts.part(QStringLiteral("word/_rels/document.xml.rels")));
        // A relation id gives a target below word/. Only a target among the parts kept has bytes,
        // and an unknown id gives empty text.
        const auto running = [&](const QString& id) {
            const QString target = targets.value(id);
            return target.isEmpty() ? QString() : WordStyleReader::runningText(parts.part(QStringLiteral("word/") + target));
        };
        prepared.styles.header = running(prepared.styles.headerPart);
        prepared.styles.footer = running(prepared.styles.footerPart);
    }
    // SAVEDATE results are updated before page breaks are marked, and both work on the part with
    // boxes lifted and equations split.
    const QByteArray rewritten =
        markPageBreaks(updateSaveDates(lifted, savedDate(parts.part(QStringLiteral("docProps/core.xml")))));
    if (rewritten == document)
        return prepared;
    // The rewritten document.xml replaces the original in a fresh .docx; if the package cannot be
    // read again, the original path is kept.
    prepared.path = rewritePackage(file, workFolder, QStringLiteral("docx"), QStringLiteral("word/document.xml"), rewritten, stop);
    return prepared;
}

} // namespace qv
