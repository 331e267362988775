/*
 * Turns a QTextDocument into plain text or into a DocumentModel of blocks. Plain text walks the
 * root frame through appendFrameLines, appendTableLines and flatCellText, which write list
 * markers, tab-separated table rows and one-line cells, and drop frames nested deeper than
 * maximumDepth. The model comes from Reader: its constructor first measures the document's most
 * common font size as the body size. walkFrame then visits frames in order, turning each table
 * into a table or code block and each paragraph into page breaks, rules, images, list items,
 * headings, code, quotes or paragraphs. Headings without a heading level are guessed from font
 * size against that body size.
 */
#include "documents/readers/AttributedTextReader.h"

#include "documents/layout/DocumentFonts.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <cmath>

namespace qv {
namespace {

// Qt reports zero for a format that sets no point size, so anything not above zero falls back to
// the given size.
double pointSize(const QTextCharFormat& format, double fallback)
{
    const double size = format.fontPointSize();
    return size > 0 ? size : fallback;
}

// Only the first listed family is tested, so a monospace face named second does not count.
bool isCodeFormat(const QTextCharFormat& format)
{
    if (format.fontFixedPitch())
        return true;
    const QStringList families = format.fontFamilies().toStringList();
    return !families.isEmpty() && DocumentFonts::isFixedPitchFamily(families.first());
}

// Only spaces and tabs count as blank, and an empty string is blank; a line feed makes text not
// blank.
bool isBlank(const QString& text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    }
    return true;
}

// The two ends are trimmed differently: leading runs and characters go only if they are spaces or
// tabs, so a leading line feed stays, while trailing runs and characters go for any white space.
void trimParagraphRuns(QList<DocRun>& runs)
{
    while (!runs.isEmpty() && isBlank(runs.first().text))
        runs.removeFirst();
    while (!runs.isEmpty() && runs.last().text.trimmed().isEmpty())
        runs.removeLast();
    if (runs.isEmpty())
        return;
    QString& first = runs.first().text;
    qsizetype i = 0;
    while (i < first.size() && (first[i] == QLatin1Char(' ') || first[i] == QLatin1Char('\t')))
        ++i;
    first.remove(0, i);
    QString& last = runs.last().text;
    while (!last.isEmpty() && last.back().isSpace())
        last.chop(1);
}

// The marker is removed only from the first run, after trimming, and only when white space follows
// it: "iii. Apples" becomes "Apples", "(12) x" becomes "x", but "1234. x" keeps its number because
// at most three digits match. A marker split across runs stays.
void stripListMarker(QList<DocRun>& runs)
{
    trimParagraphRuns(runs);
    static const QRegularExpression marker(QStringLiteral(
        "^\\s*(?:[\u2022\u25E6\u25AA\u25AB\u2023\u2043\u2013\\-*\u00B7]|\\(?\\d{1,3}[.)]|[a-zA-Z][.)]|[ivxIVX]{1,4}[.)])\\s+"));
    if (!runs.isEmpty())
        runs.first().text.remove(marker);
}

// A block's text without the layout's markers: lines broken inside it become line feeds,
// pictures and frame bounds vanish.
QString blockText(const QTextBlock& block)
{
    QString text = block.text();
    text.replace(QChar::LineSeparator, QLatin1Char('\n')).replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.remove(QChar::ObjectReplacementCharacter);
    text.remove(QChar(0xFDD0)).remove(QChar(0xFDD1)); // QTextBeginningOfFrame, QTextEndOfFrame
    return text;
}

// Declared ahead because flatCellText and appendFrameLines call each other for tables nested in
// cells.
void appendFrameLines(QTextFrame* frame, int depth, QStringList& lines);

// A list item's marker as plain text writes it: "- " or its number and ". ", two spaces in
// for each level below the first.
QString listMarker(const QTextBlock& block)
{
    QTextList* list = block.textList();
    // An item with no visible text gets no marker, so it yields an empty line rather than a lone
    // "- ".
    if (!list || block.text().trimmed().isEmpty())
        return {};
    const QTextListFormat format = list->format();
    // Qt's list indent starts at 1: indent 1 or 0 gives no spaces, indent 3 gives four.
    const QString indent(2 * std::max(0, format.indent() - 1), QLatin1Char(' '));
    const QTextListFormat::Style style = format.style();
    if (style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle || style == QTextListFormat::ListSquare)
        return indent + QStringLiteral("- ");
    // The items carry their own numbers.
    if (style == QTextListFormat::ListStyleUndefined)
        return indent;
    // itemText gives the label Qt would draw, such as "3." or "c."; when it is empty the
    // zero-based item number is used, so the third item becomes "3.".
    QString number = list->itemText(block).trimmed();
    if (number.isEmpty())
        number = QString::number(list->itemNumber(block) + 1) + QLatin1Char('.');
    return indent + number + QLatin1Char(' ');
}

// A cell on one line: its paragraphs, and the cells of a table inside it, joined by spaces.
QString flatCellText(const QTextTableCell& cell, int depth)
{
    // Each nested frame raises the depth by one, and beyond maximumDepth its text is dropped; a
    // cell with paragraphs "a" and "b\tc" becomes "a b c".
    QStringList lines;
    for (auto it = cell.begin(); !it.atEnd(); ++it) {
        if (QTextFrame* frame = it.currentFrame()) {
            if (depth < AttributedTextReader::maximumDepth)
                appendFrameLines(frame, depth + 1, lines);
        } else {
            lines.append(blockText(it.currentBlock()));
        }
    }
    QString text = lines.join(QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text.simplified();
}

void appendTableLines(QTextTable* table, int depth, QStringList& lines)
{
    // Each row becomes one line of tab-separated cells; with the first two cells of row 0 merged
    // and texts A and C, the line is "A\t\tC".
    for (int r = 0; r < table->rows(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            // A merged cell is read once, where it starts; the places it covers stay empty, so
            // that every row keeps its columns.
            if (cell.row() != r || cell.column() != c) {
                cells.append(QString());
                continue;
            }
            cells.append(flatCellText(cell, depth));
        }
        lines.append(cells.join(QLatin1Char('\t')));
    }
}

void appendFrameLines(QTextFrame* frame, int depth, QStringList& lines)
{
    // Tables are read at any depth; only other frames stop at maximumDepth.
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            if (auto* table = qobject_cast<QTextTable*>(child))
                appendTableLines(table, depth, lines);
            else if (depth < AttributedTextReader::maximumDepth)
                appendFrameLines(child, depth + 1, lines);
        } else {
            lines.append(listMarker(it.currentBlock()) + blockText(it.currentBlock()));
        }
    }
}

class Reader {
public:
    // The default font may be sized in pixels, which gives no point size, hence the fallback of
    // 12. m_defaultSize must be set before bodyFontSize runs, since that method reads it.
    Reader(const QTextDocument& doc) : m_doc(doc)
    {
        m_defaultSize = doc.defaultFont().pointSizeF() > 0 ? doc.defaultFont().pointSizeF() : 12;
        m_bodySize = bodyFontSize();
    }

    // Filled by walkFrame in document order and copied out whole by
    // documentModelFromAttributedString.
    QList<DocBlock> blocks;

    // Follows the same frame order and depth rule as appendFrameLines, but builds blocks instead
    // of lines.
    void walkFrame(QTextFrame* frame, int depth)
    {
        for (auto it = frame->begin(); !it.atEnd(); ++it) {
            if (QTextFrame* child = it.currentFrame()) {
                if (auto* table = qobject_cast<QTextTable*>(child))
                    readTable(table, depth);
                else if (depth < AttributedTextReader::maximumDepth)
                    walkFrame(child, depth + 1);
            } else {
                readParagraph(it.currentBlock());
            }
        }
    }

private:
    const QTextDocument& m_doc;
    double m_defaultSize = 12;
    double m_bodySize = 12;

    // Counts characters per size rounded to the nearest half point (10.9 becomes 11) and picks the
    // size with the most characters; ties go to the smaller size because the map is ascending and
    // the comparison strict. An empty document gives 12.
    double bodyFontSize() const
    {
        QMap<double, qint64> totals;
        for (QTextBlock block = m_doc.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const double size = std::round(pointSize(fragment.charFormat(), m_defaultSize) * 2) / 2;
                totals[size] += fragment.length();
            }
        }
        double best = 12;
        qint64 most = -1;
        for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
            if (it.value() > most) {
                most = it.value();
                best = it.key();
            }
        }
        return best;
    }

    // Unlike flatCellText, paragraphs stay on separate lines; depth is passed on unchanged because
    // readTable has already added one.
    static QString cellText(const QTextTableCell& cell, int depth)
    {
        QStringList lines;
        for (auto it = cell.begin(); !it.atEnd(); ++it) {
            if (QTextFrame* frame = it.currentFrame()) {
                // A nested table gives its text on one line; a cursor's selection would carry
                // the frame markers U+FDD0 and U+FDD1.
                if (depth < AttributedTextReader::maximumDepth) {
                    QStringList nested;
                    appendFrameLines(frame, depth, nested);
                    lines.append(nested.join(QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' ')));
                }
            } else {
                lines.append(it.currentBlock().text());
            }
        }
        QString text = lines.join(QLatin1Char('\n'));
        text.replace(QChar::LineSeparator, QLatin1Char('\n')).remove(QChar::ObjectReplacementCharacter);
        return text;
    }

    // Consecutive code paragraphs and code tables join one code block, separated by line feeds. A
    // code block without runs is never appended to, so code after an empty one starts a new block.
    void appendCode(const QString& text)
    {
        if (!blocks.isEmpty() && blocks.last().kind == DocBlock::Kind::code && !blocks.last().runs.isEmpty()) {
            blocks.last().runs.first().text += QLatin1Char('\n') + text;
        } else {
            DocBlock code = DocBlock::code(text);
            // An empty code block holds no run, as the Markdown reader gives it.
            if (text.isEmpty())
                code.runs.clear();
            blocks.append(code);
        }
    }

    // A one-column table whose first cell starts in a fixed-pitch format is taken as a code
    // listing, its rows joined by line feeds. The format comes from the first fragment, or from
    // the block's own format when the block is empty.
    void readTable(QTextTable* table, int depth)
    {
        const int rows = table->rows();
        const int columns = table->columns();
        if (columns == 1) {
            const QTextTableCell first = table->cellAt(0, 0);
            const QTextCursor at = first.firstCursorPosition();
            QTextCharFormat format = at.block().charFormat();
            if (at.block().begin() != at.block().end())
                format = at.block().begin().fragment().charFormat();
            if (isCodeFormat(format)) {
                QStringList lines;
                for (int r = 0; r < rows; ++r)
                    lines.append(cellText(table->cellAt(r, 0), depth + 1));
                appendCode(lines.join(QLatin1Char('\n')));
                return;
            }
        }
        QList<QStringList> out;
        for (int r = 0; r < rows; ++r) {
            QStringList cells;
            for (int c = 0; c < columns; ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                // A merged cell is read once, where it starts.
                if (cell.row() != r || cell.column() != c)
                    continue;
                QString text = cellText(cell, depth + 1);
                // Only spaces and tabs are stripped at the ends, so line feeds between a cell's
                // paragraphs stay.
                while (!text.isEmpty() && (text.front() == QLatin1Char(' ') || text.front() == QLatin1Char('\t')))
                    text.remove(0, 1);
                while (!text.isEmpty() && (text.back() == QLatin1Char(' ') || text.back() == QLatin1Char('\t')))
                    text.chop(1);
                cells.append(text);
            }
            out.append(cells);
        }
        if (!out.isEmpty()) {
            DocBlock block = DocBlock::table(out);
            const QTextTableFormat format = table->format();
            // Ruled needs both a border wider than zero and a border style other than none.
            block.ruled = format.border() > 0 && format.borderStyle() != QTextFrameFormat::BorderStyle_None;
            blocks.append(std::move(block));
        }
    }

    // The image's name is looked up as a resource URL. Raw bytes are kept as they are, with the
    // name's suffix in lower case ("pic.JPG" gives "jpg") or "png", and get a size only when both
    // width and height are set. A QImage or QPixmap is encoded as PNG; no resource or a failed
    // encoding drops the image.
    std::optional<DocBlock> imageBlock(const QTextImageFormat& format) const
    {
        const QString name = format.name();
        const QVariant resource = m_doc.resource(QTextDocument::ImageResource, QUrl(name));
        QString ext = QFileInfo(QUrl(name).path()).suffix().toLower();
        if (resource.typeId() == QMetaType::QByteArray) {
            const QByteArray bytes = resource.toByteArray();
            if (bytes.isEmpty())
                return std::nullopt;
            DocBlock block = DocBlock::image(std::nullopt, bytes, ext.isEmpty() ? QStringLiteral("png") : ext);
            if (format.width() > 0 && format.height() > 0)
                block.size = QSizeF(format.width(), format.height());
            return block;
        }
        QImage image;
        if (resource.typeId() == QMetaType::QImage)
            image = resource.value<QImage>();
        else if (resource.typeId() == QMetaType::QPixmap)
            image = resource.value<QPixmap>().toImage();
        if (image.isNull())
            return std::nullopt;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return std::nullopt;
        return DocBlock::image(std::nullopt, png, QStringLiteral("png"));
    }

    void readParagraph(const QTextBlock& block)
    {
        const QTextBlockFormat format = block.blockFormat();
        // A page break asked for before the paragraph comes first, even when the paragraph turns
        // out to be a rule or empty.
        if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            blocks.append(DocBlock::pageBreak());
        // A ruler paragraph becomes only a rule; any text it carries is dropped.
        if (format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) {
            blocks.append(DocBlock::rule());
            return;
        }
        QString text = block.text();
        if (text.isEmpty())
            return;
        // A form feed anywhere gives a page break ahead of the paragraph's content; if only form
        // feeds, spaces and tabs remain, nothing else is added.
        if (text.contains(QChar(0x0C))) {
            blocks.append(DocBlock::pageBreak());
            QString rest = text;
            rest.remove(QChar(0x0C)).remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
            if (rest.isEmpty())
                return;
        }
        QList<DocBlock> images;
        QList<DocRun> runs;
        QMap<double, qint64> sizes;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat chars = fragment.charFormat();
            if (chars.isImageFormat()) {
                if (auto image = imageBlock(chars.toImageFormat()))
                    images.append(*image);
                continue;
            }
            // Sizes here are exact, not rounded to half points as in bodyFontSize, and image
            // fragments are not counted.
            sizes[pointSize(chars, m_defaultSize)] += fragment.length();
            QString runText = fragment.text();
            runText.remove(QChar::ObjectReplacementCharacter).remove(QChar(0x0C));
            runText.replace(QChar::LineSeparator, QLatin1Char('\n'));
            if (runText.isEmpty())
                continue;
            DocRun run{runText};
            // DemiBold and heavier weights count as bold.
            run.bold = chars.fontWeight() >= QFont::DemiBold;
            run.italic = chars.fontItalic();
            run.code = isCodeFormat(chars);
            run.strike = chars.fontStrikeOut();
            if (chars.isAnchor() && !chars.anchorHref().isEmpty())
                run.link = chars.anchorHref();
            // A link's underline is how links are drawn.
            run.underline = chars.fontUnderline() && !run.link;
            if (chars.verticalAlignment() == QTextCharFormat::AlignSuperScript)
                run.script = 1;
            else if (chars.verticalAlignment() == QTextCharFormat::AlignSubScript)
                run.script = -1;
            appendMergedRun(runs, run);
        }
        // Images are placed before the paragraph's text wherever they stood in it, and stay even
        // if the text is blank.
        blocks.append(images);
        QString plain;
        for (const DocRun& run : runs)
            plain += run.text;
        plain = plain.trimmed();
        if (plain.isEmpty())
            return;

        // List membership wins over heading level and font size. Any style other than disc, circle
        // or square, including undefined, counts as ordered, and the level is the list indent, at
        // least 1.
        if (QTextList* list = block.textList()) {
            const QTextListFormat::Style style = list->format().style();
            const bool ordered = !(style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle
                                   || style == QTextListFormat::ListSquare);
            stripListMarker(runs);
            if (!runs.isEmpty())
                blocks.append(DocBlock::listItem(ordered, std::max(1, list->format().indent()), runs));
            return;
        }
        // Levels above 6 become 6; the heading keeps the trimmed plain text and loses run
        // formatting.
        if (format.headingLevel() >= 1) {
            blocks.append(DocBlock::heading(std::min(format.headingLevel(), 6), {DocRun{plain}}));
            return;
        }
        // The paragraph's most common exact size, ties going to the smaller one.
        double dominant = m_defaultSize;
        qint64 most = -1;
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
            if (it.value() > most) {
                most = it.value();
                dominant = it.key();
            }
        }
        bool allBold = true;
        for (const DocRun& run : runs) {
            if (!isBlank(run.text) && !run.bold)
                allBold = false;
        }
        // Only short single-line paragraphs are guessed as headings. With a body size of 11, sizes
        // from 17.6 give level 1, from 14.3 level 2, and from 12.32 level 3; a 12-point all-bold
        // line of at most 89 characters is also level 3.
        if (plain.size() < 160 && !plain.contains(QLatin1Char('\n'))) {
            const double b = m_bodySize;
            int level = 0;
            if (dominant >= 1.6 * b)
                level = 1;
            else if (dominant >= 1.3 * b)
                level = 2;
            else if (dominant >= 1.12 * b)
                level = 3;
            else if (dominant > b && allBold && plain.size() <= 89)
                level = 3;
            if (level) {
                blocks.append(DocBlock::heading(level, {DocRun{plain}}));
                return;
            }
        }
        // A paragraph whose non-blank runs are all code goes to appendCode and may merge with the
        // code block before it.
        bool anyCode = false;
        bool otherText = false;
        for (const DocRun& run : runs) {
            if (run.code)
                anyCode = true;
            else if (!isBlank(run.text))
                otherText = true;
        }
        if (anyCode && !otherText) {
            QString all;
            for (const DocRun& run : runs)
                all += run.text;
            appendCode(all);
            return;
        }
        // Quote level is a custom block property; any value above zero makes a quote.
        if (format.property(QTextFormat::BlockQuoteLevel).toInt() > 0) {
            trimParagraphRuns(runs);
            blocks.append(DocBlock::quote(runs));
            return;
        }
        trimParagraphRuns(runs);
        blocks.append(DocBlock::paragraph(runs));
    }
};

} // namespace

// Frames nested deeper than maximumDepth are skipped. Lines join with line feeds, and only the
// very end of the whole text loses trailing spaces and tabs.
QString AttributedTextReader::plainText(const QTextDocument& document)
{
    QStringList lines;
    appendFrameLines(document.rootFrame(), 0, lines);
    QString text = lines.join(QLatin1Char('\n'));
    // Qt's HTML import leaves the white space after a page's last element as a space at the
    // end of its last paragraph: no part of the text.
    while (text.endsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char('\t')))
        text.chop(1);
    return text;
}

// A given title wins; otherwise the first level-1 heading, including one guessed from font size,
// gives the title, and with none the title stays empty.
DocumentModel AttributedTextReader::documentModelFromAttributedString(const QTextDocument& document,
                                                                      const std::optional<QString>& title)
{
    Reader reader(document);
    reader.walkFrame(document.rootFrame(), 0);
    DocumentModel model;
    model.blocks = reader.blocks;
    model.title = title;
    if (!model.title) {
        for (const DocBlock& block : model.blocks) {
            if (block.kind == DocBlock::Kind::heading && block.level == 1) {
                model.title = block.plainText();
                break;
            }
        }
    }
    return model;
}

} // namespace qv
