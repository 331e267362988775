/*
 * Shrinks the type of rich-text tables whose words would not fit the given width, and drops column
 * widths that would cut words. fitTables collects the tables and, for each one, measures the
 * widest unbreakable piece in each column on the paint device. If the sum with cell overhead
 * exceeds the width, it scales every cell's font sizes down. It then checks the fixed or
 * percentage column constraints against those widths and clears all of them when any is too
 * narrow.
 */
#include "documents/layout/TableFitting.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>

namespace qv {
namespace {

void collectTables(QTextFrame* frame, QList<QTextTable*>& tables)
{
    // Recurses into frames but not into a table it has found, so a table nested inside a table is
    // not collected.
    for (QTextFrame* child : frame->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child))
            tables.append(table);
        else
            collectTables(child, tables);
    }
}

// The pieces a line may not break inside: words, where spaces part them; each character of
// Chinese or Japanese, which breaks between any two.
QStringList unbreakable(const QString& text)
{
    // Cuts the text at every line-break opportunity and trims each piece, so "hello world" gives
    // "hello" and "world", and pieces made only of spaces are dropped.
    QStringList pieces;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() >= 0) {
        const qsizetype end = finder.position();
        const QString piece = text.mid(start, end - start).trimmed();
        if (!piece.isEmpty())
            pieces.append(piece);
        start = end;
    }
    return pieces;
}

// The widest word of each column, in device units.
QList<double> widestWords(QTextTable* table, const QFont& defaultFont, QPaintDevice* device)
{
    QList<double> widths(table->columns(), 0.0);
    for (int r = 0; r < table->rows(); ++r) {
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            // Skips cells covered by a span and cells that span several columns, since their width
            // does not belong to one column.
            if (cell.row() != r || cell.column() != c || cell.columnSpan() > 1)
                continue;
            for (auto it = cell.begin(); !it.atEnd(); ++it) {
                const QTextBlock block = it.currentBlock();
                if (!block.isValid())
                    continue;
                for (auto f = block.begin(); !f.atEnd(); ++f) {
                    const QTextFragment fragment = f.fragment();
                    // Each fragment is measured in its own font, with missing attributes taken
                    // from the document's default font.
                    const QFontMetricsF metrics(fragment.charFormat().font().resolve(defaultFont), device);
                    for (const QString& word : unbreakable(fragment.text()))
                        widths[c] = std::max(widths[c], metrics.horizontalAdvance(word));
                }
            }
        }
    }
    return widths;
}

void scaleType(QTextTable* table, double scale, double defaultSize)
{
    QTextCursor cursor(table->document());
    for (int r = 0; r < table->rows(); ++r) {
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (cell.row() != r || cell.column() != c)
                continue;
            // Formats are gathered first and applied afterwards, so the walk runs over the
            // fragments as they were before any change. Unlike the measuring, cells spanning
            // columns are scaled too.
            QList<std::tuple<int, int, QTextCharFormat>> changes;
            for (auto it = cell.begin(); !it.atEnd(); ++it) {
                const QTextBlock block = it.currentBlock();
                for (auto f = block.begin(); !f.atEnd(); ++f) {
                    const QTextFragment fragment = f.fragment();
                    QTextCharFormat format = fragment.charFormat();
                    // A fragment without its own point size gets the scaled default size, so it
                    // shrinks as well.
                    const double size = format.fontPointSize() > 0 ? format.fontPointSize() : defaultSize;
                    format.setFontPointSize(size * scale);
                    changes.append({fragment.position(), fragment.position() + fragment.length(), format});
                }
            }
            for (const auto& [from, to, format] : std::as_const(changes)) {
                cursor.setPosition(from);
                cursor.setPosition(to, QTextCursor::KeepAnchor);
                cursor.setCharFormat(format);
            }
        }
    }
}

} // namespace

void TableFitting::fitTables(QTextDocument& document, double width, QPaintDevice* device)
{
    QList<QTextTable*> tables;
    collectTables(document.rootFrame(), tables);
    const QFont defaultFont = document.defaultFont();
    // Falls back to 12 when the default font is sized in pixels and reports no point size.
    const double defaultSize = defaultFont.pointSizeF() > 0 ? defaultFont.pointSizeF() : 12;
    // Converts points to device units: at 96 dpi a point is 96/72 ≈ 1.33 units, and with no device
    // it is 1.
    const double unitsPerPoint = device ? device->logicalDpiX() / 72.0 : 1.0;
    for (QTextTable* table : std::as_const(tables)) {
        QTextTableFormat format = table->format();
        // Padding and borders on both sides of every cell, and a little air.
        const double overhead = (2 * format.cellPadding() + format.border() + format.cellSpacing() + 2) * unitsPerPoint;
        QList<double> words = widestWords(table, defaultFont, device);
        double needed = 0;
        for (const double w : std::as_const(words))
            needed += w + overhead;
        // For example, with word widths 200, 150 and 100, an overhead of 12 and a width of 400:
        // needed is 486, room is 364, wordsTotal is 450, so scale ≈ 0.81, unless smallestScale is
        // larger.
        if (needed > width) {
            const double room = width - overhead * table->columns();
            const double wordsTotal = needed - overhead * table->columns();
            const double scale = std::clamp(room / std::max(wordsTotal, 1.0), smallestScale, 1.0);
            // A scale this close to 1 rewrites nothing.
            if (scale < 0.999) {
                scaleType(table, scale, defaultSize);
                for (double& w : words)
                    w *= scale;
            }
        }
        const QList<QTextLength> constraints = format.columnWidthConstraints();
        // Only tables that give one constraint per column are checked.
        if (constraints.size() != table->columns())
            continue;
        bool cutting = false;
        for (int c = 0; c < table->columns(); ++c) {
            const QTextLength length = constraints[c];
            // Variable lengths count as -1 and never cut.
            const double given = length.type() == QTextLength::PercentageLength ? width * length.rawValue() / 100
                                 : length.type() == QTextLength::FixedLength    ? length.rawValue() * unitsPerPoint
                                                                                : -1;
            if (given >= 0 && given < words[c] + overhead)
                cutting = true;
        }
        // One column that would cut a word clears the constraints of all columns.
        if (cutting) {
            format.clearColumnWidthConstraints();
            table->setFormat(format);
        }
    }
}

} // namespace qv
