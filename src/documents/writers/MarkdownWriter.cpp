/*
 * Turns a list of document blocks with styled runs into Markdown text. renderMarkdown walks the
 * blocks in order and picks the syntax for each kind; the inline parts go through markdownInline,
 * which joins markdownRun output for each run. Run text and image captions pass through
 * escapeMarkdown, and code spans and fences are sized with longestRun so that backticks or tildes
 * inside the code cannot close them early. Blocks are separated by blank lines, except that
 * consecutive list items stay together, and ordered list numbers are counted per level across a
 * run of items.
 */
#include "documents/writers/MarkdownWriter.h"

#include <QMap>
#include <QRegularExpression>

namespace qv {
namespace {

// Only spaces are percent-encoded, so a path such as "my pic.png" becomes "my%20pic.png" and the
// link target is not cut at the space.
QString escapedLink(const QString& link)
{
    QString out = link;
    return out.replace(QLatin1Char(' '), QLatin1String("%20"));
}

// Length of the longest unbroken run of mark, e.g. 2 for "a~~b~" with '~'; 0 when mark never
// occurs.
qsizetype longestRun(const QString& text, QChar mark)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c == mark ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace

QString MarkdownWriter::renderMarkdown(const QList<DocBlock>& blocks, const ImageReference& imageReference)
{
    QStringList pieces;
    // Maps each list level to the last number used at it. An unordered item stores 0, so an
    // ordered item that follows it at the same level starts again at 1.
    QMap<int, int> numbers;
    bool previousWasItem = false;
    for (int i = 0; i < blocks.size(); ++i) {
        const DocBlock& block = blocks[i];
        std::optional<QString> text;
        switch (block.kind) {
        case DocBlock::Kind::heading:
            // Levels outside 1 to 6 are clamped, so level 9 gives "######" and level 0 gives "#".
            text = QStringLiteral("#").repeated(std::clamp(block.level, 1, 6)) + QLatin1Char(' ')
                + markdownInline(block.runs);
            break;
        case DocBlock::Kind::listItem: {
            // Three spaces of nesting per level beyond the first, so a level 3 item gets six
            // spaces.
            const QString indent = QStringLiteral("   ").repeated(std::max(0, block.level - 1));
            const int number = block.ordered ? numbers.value(block.level, 0) + 1 : 0;
            numbers.insert(block.level, number);
            // Going back to a shallower level drops the counters of deeper levels. A later nested
            // list then restarts at 1 instead of continuing its old count.
            while (!numbers.isEmpty() && numbers.lastKey() > block.level)
                numbers.erase(std::prev(numbers.end()));
            const QString marker = block.ordered ? QString::number(number) + QLatin1Char('.')
                                                 : QStringLiteral("-");
            // Removes the blank separator left after the previous item, so consecutive items form
            // one tight list.
            if (previousWasItem && !pieces.isEmpty() && pieces.last().isEmpty())
                pieces.removeLast();
            text = indent + marker + QLatin1Char(' ') + markdownInline(block.runs);
            break;
        }
        case DocBlock::Kind::image: {
            std::optional<QString> reference;
            // The callback gets the first chance to choose the link. If it returns none, the
            // block's own path is used. With neither, no text is written, but the blank separator
            // still is.
            if (imageReference)
                reference = imageReference(i, block);
            if (!reference)
                reference = block.path;
            if (reference)
                text = QStringLiteral("![") + escapeMarkdown(block.plainText()) + QStringLiteral("](")
                    + escapedLink(*reference) + QLatin1Char(')');
            break;
        }
        case DocBlock::Kind::table:
            text = markdownTable(block.rows);
            break;
        case DocBlock::Kind::paragraph:
            text = markdownInline(block.runs);
            break;
        case DocBlock::Kind::code: {
            const QString code = block.plainText();
            // A fence closes at a line of at least as many of its marks, so a tilde
            // fence must outgrow every tilde run the code holds.
            const QString fence = code.contains(QLatin1String("```"))
                ? QString(std::max<qsizetype>(3, longestRun(code, QLatin1Char('~')) + 1), QLatin1Char('~'))
                : QStringLiteral("```");
            text = fence + QLatin1Char('\n') + code + QLatin1Char('\n') + fence;
            break;
        }
        case DocBlock::Kind::quote: {
            // Each line of the quote, including lines that come from hard breaks, gets its own ">
            // " prefix so the whole block stays quoted.
            QStringList lines = markdownInline(block.runs).split(QLatin1Char('\n'));
            for (QString& line : lines)
                line.prepend(QLatin1String("> "));
            text = lines.join(QLatin1Char('\n'));
            break;
        }
        case DocBlock::Kind::rule:
        case DocBlock::Kind::pageBreak:
            text = QStringLiteral("---");
            break;
        }
        if (text)
            pieces.append(*text);
        // An empty piece after every block becomes a blank line when the pieces are joined with
        // newlines.
        pieces.append(QString());
        previousWasItem = block.kind == DocBlock::Kind::listItem;
        // Any block other than a list item ends the list, so numbering starts again at 1 in the
        // next list.
        if (!previousWasItem)
            numbers.clear();
    }
    // Trailing blank separators are dropped so the text ends with exactly one newline. With no
    // blocks the result is just "\n".
    while (!pieces.isEmpty() && pieces.last().isEmpty())
        pieces.removeLast();
    return pieces.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString MarkdownWriter::markdownInline(const QList<DocRun>& runs)
{
    QString out;
    for (const DocRun& run : runs)
        out += markdownRun(run);
    // A newline inside the runs becomes two spaces plus newline, which Markdown reads as a hard
    // line break rather than a space.
    return out.replace(QLatin1Char('\n'), QLatin1String("  \n"));
}

QString MarkdownWriter::markdownRun(const DocRun& run)
{
    // Code runs are neither escaped nor styled; only a link can wrap them.
    if (run.code) {
        const QString span = markdownCodeSpan(run.text);
        if (run.link)
            return QLatin1Char('[') + span + QLatin1String("](") + escapedLink(*run.link) + QLatin1Char(')');
        return span;
    }
    const QString escaped = escapeMarkdown(run.text);
    // Leading and trailing spaces and tabs are kept outside the markup, because "** bold**" would
    // not be read as emphasis. For " word " with bold the result is " **word** ".
    qsizetype start = 0;
    while (start < escaped.size() && (escaped[start] == QLatin1Char(' ') || escaped[start] == QLatin1Char('\t')))
        ++start;
    qsizetype end = escaped.size();
    while (end > start && (escaped[end - 1] == QLatin1Char(' ') || escaped[end - 1] == QLatin1Char('\t')))
        --end;
    // A run of only whitespace, or an empty run, is returned without markup.
    if (start == end)
        return escaped;
    QString core = escaped.mid(start, end - start);
    // The wrappers nest from the inside out, strike then italic then bold then link, so a bold
    // italic link reads "[***text***](url)".
    if (run.strike)
        core = QLatin1String("~~") + core + QLatin1String("~~");
    if (run.italic)
        core = QLatin1Char('*') + core + QLatin1Char('*');
    if (run.bold)
        core = QLatin1String("**") + core + QLatin1String("**");
    if (run.link)
        core = QLatin1Char('[') + core + QLatin1String("](") + escapedLink(*run.link) + QLatin1Char(')');
    return escaped.left(start) + core + escaped.mid(end);
}

QString MarkdownWriter::markdownCodeSpan(const QString& text)
{
    if (text.contains(QLatin1Char('`'))) {
        // A span closes at a backtick run of its own length, so it must be longer than any inside.
        const QString ticks(longestRun(text, QLatin1Char('`')) + 1, QLatin1Char('`'));
        // The padding spaces keep a backtick at the start or end of the text from merging with the
        // delimiters. For "a``b" the result is "``` a``b ```".
        return ticks + QLatin1Char(' ') + text + QLatin1Char(' ') + ticks;
    }
    return QLatin1Char('`') + text + QLatin1Char('`');
}

QString MarkdownWriter::escapeMarkdown(const QString& text)
{
    // The tilde too: the strike-through extension takes one or two of them as markup.
    static const QString special = QStringLiteral("\\`*_[]<>|~");
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (special.contains(c))
            out += QLatin1Char('\\');
        out += c;
    }
    // After per-character escaping, text that begins like a heading, "+" or "- " bullet, or
    // numbered item is escaped at its start so that a paragraph is not read as block syntax.
    if (out.startsWith(QLatin1Char('#')) || out.startsWith(QLatin1Char('+')))
        out.prepend(QLatin1Char('\\'));
    if (out.startsWith(QLatin1String("- ")))
        out.prepend(QLatin1Char('\\'));
    static const QRegularExpression numbered(QStringLiteral("^\\d+\\. "));
    const QRegularExpressionMatch match = numbered.match(out);
    // The match ends after ". ", so capturedEnd() - 2 is the dot. "12. x" becomes "12\. x".
    if (match.hasMatch())
        out.replace(match.capturedEnd() - 2, 1, QLatin1String("\\."));
    return out;
}

QString MarkdownWriter::markdownTable(const QList<QStringList>& rows)
{
    // The widest row sets the column count, and shorter rows are padded with empty cells. Without
    // any cells the table yields an empty string.
    qsizetype columns = 0;
    for (const QStringList& row : rows)
        columns = std::max(columns, row.size());
    if (columns < 1)
        return {};
    QStringList lines;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        QStringList cells;
        for (qsizetype c = 0; c < columns; ++c) {
            QString cell = c < rows[r].size() ? rows[r][c] : QString();
            // Pipes are escaped so they do not split cells, and newlines become spaces because a
            // table row must stay on one line.
            cell.replace(QLatin1Char('|'), QLatin1String("\\|")).replace(QLatin1Char('\n'), QLatin1Char(' '));
            cells.append(cell);
        }
        lines.append(QLatin1String("| ") + cells.join(QLatin1String(" | ")) + QLatin1String(" |"));
        // The first row is taken as the header, and the delimiter row follows it, e.g. "| --- |
        // --- |" for two columns.
        if (r == 0)
            lines.append(QLatin1Char('|') + QStringLiteral(" --- |").repeated(columns));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace qv
