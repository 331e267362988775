/*
 * Shows a file's document preview as a stack of three views: a busy view while a background thread
 * reads the file, then either the laid-out text or the fallback widget given by the caller. The
 * reading runs through runInBackground with a stop token that the destructor stops, and its result
 * is posted back to the main thread, where it is shown only if this widget still exists. layOut
 * turns the reader's blocks into a QTextDocument. Each picture keeps its stated size in a user
 * property, so that fitPictures can scale it to the viewport on every resize. settled is emitted
 * once the text or the fallback is shown.
 */
#include "app/preview/DocumentPreview.h"

#include "platform/processes/ThreadCall.h"

#include <QFontDatabase>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextImageFormat>
#include <QTextList>
#include <QTextTable>
#include <QVBoxLayout>

#include <memory>

namespace qv {

namespace {

using Block = IsolatedDocumentReading::Block;

// The size a picture's document states, kept beside the size it is shown at.
constexpr int statedSize = QTextFormat::UserProperty + 1;

// An indeterminate bar above a "Reading …" label, with a stretch above and below that centres both
// vertically; the parent owns the view.
QWidget* busyView(const FileInfo& file, QWidget* parent)
{
    auto* view = new QWidget(parent);
    auto* layout = new QVBoxLayout(view);
    layout->addStretch(1);
    auto* bar = new QProgressBar(view);
    bar->setRange(0, 0); // no end: it keeps moving
    bar->setTextVisible(false);
    bar->setFixedSize(96, 8);
    layout->addWidget(bar, 0, Qt::AlignHCenter);
    auto* label = new QLabel(QStringLiteral("Reading %1…").arg(file.name), view);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addStretch(1);
    return view;
}

// The block's text with its look: bold, italic, underlined, struck out or code, stretch by
// stretch.
void insertStyled(QTextCursor& cursor, const Block& block, const QTextCharFormat& base)
{
    // With no spans, the whole text takes the base format.
    if (block.spans.isEmpty()) {
        cursor.insertText(block.text, base);
        return;
    }
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The offset into block.text where the next span starts: each span covers the span.length
    // characters from there. For "Hello world" with a bold span of 5 and a plain span of 1,
    // "Hello" is bold, " " plain, and "world" comes from the tail below.
    qsizetype at = 0;
    for (const Block::Span& span : block.spans) {
        QTextCharFormat format = base;
        if (span.bold)
            format.setFontWeight(QFont::Bold);
        if (span.italic)
            format.setFontItalic(true);
        if (span.underline)
            format.setFontUnderline(true);
        if (span.strike)
            format.setFontStrikeOut(true);
        if (span.code)
            format.setFontFamilies(fixed.families());
        cursor.insertText(block.text.mid(at, span.length), format);
        at += span.length;
    }
    // Text past the end of the last span keeps the base format.
    if (at < block.text.size())
        cursor.insertText(block.text.mid(at), base);
}

// Carries the document's default font explicitly, so it must be made after layOut sets that font.
QTextCharFormat plainFormat(const QTextDocument& document)
{
    QTextCharFormat format;
    format.setFont(document.defaultFont());
    return format;
}

// A cell that holds an amount: digits with their signs, separators, currency or percent.
bool isAmount(const QString& cell)
{
    // Compiled once and shared by every call. "(1,200)", "-3.5" and "12 %" match; "abc" and an
    // empty cell do not, since a digit is required.
    static const QRegularExpression amount(QStringLiteral(
        "^\\s*[-+\\x{2212}(]?\\s?[$\\x{20AC}\\x{00A3}\\x{00A5}]?\\s?\\d[\\d,.'\\x{00A0}\\x{202F} ]*"
        "(?:\\s?%|\\s?[$\\x{20AC}\\x{00A3}\\x{00A5}])?\\)?\\s*$"));
    return amount.match(cell).hasMatch();
}

// The columns whose cells below the header all hold amounts: right-aligned, as word processors
// and spreadsheets set figures so their digits line up.
QList<bool> amountColumns(const QList<QStringList>& rows, int columns)
{
    // A column is right-aligned only if it has at least one non-blank body cell and every
    // non-blank one is an amount. A table with a header row only stays left-aligned. Cells missing
    // from short rows count as blank, and the inner loop stops at the first cell that is not an
    // amount.
    QList<bool> right(columns, false);
    for (int c = 0; c < columns; ++c) {
        bool any = false;
        bool all = true;
        for (qsizetype r = 1; r < rows.size() && all; ++r) {
            const QString cell = c < rows[r].size() ? rows[r][c] : QString();
            if (cell.trimmed().isEmpty())
                continue;
            any = true;
            all = isAmount(cell);
        }
        right[c] = any && all;
    }
    return right;
}

// Lays rows out as a table; row 0 is the bold header. The column count is that of the widest row,
// so shorter rows leave their trailing cells empty. With no rows or no columns nothing is
// inserted.
void insertTable(QTextCursor& cursor, const QList<QStringList>& rows, bool ruled, const QTextCharFormat& plain)
{
    int columns = 0;
    for (const QStringList& row : rows)
        columns = std::max(columns, int(row.size()));
    if (rows.isEmpty() || columns == 0)
        return;
    // The whole width of the window, its rows banded, the header row shaded.
    QTextTableFormat format;
    // The bands part the rows; a table its document draws with lines keeps them, in one thin
    // grid, as its PDF shows it.
    format.setBorder(0);
    // Collapsed borders draw one line between cells rather than a double line.
    if (ruled) {
        format.setBorder(1);
        format.setBorderCollapse(true);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderBrush(QColor(0, 0, 0, 140));
    }
    format.setMargin(0);
    format.setPadding(0);
    format.setCellPadding(4);
    format.setCellSpacing(0);
    format.setHeaderRowCount(1);
    // A whole 100 % rounds a pixel past the window and brings a scroll bar.
    format.setWidth(QTextLength(QTextLength::PercentageLength, 99));
    QTextTable* table = cursor.insertTable(int(rows.size()), columns, format);
    QTextCharFormat header = plain;
    header.setFontWeight(QFont::Bold);
    const QList<bool> right = amountColumns(rows, columns);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < columns; ++c) {
            QTextTableCell cell = table->cellAt(r, c);
            // Every row's cell is aligned, the header's included, so a header stands over its
            // figures.
            if (right[c]) {
                QTextCursor inCell = cell.firstCursorPosition();
                QTextBlockFormat aligned = inCell.blockFormat();
                aligned.setAlignment(Qt::AlignRight);
                inCell.setBlockFormat(aligned);
            }
            // The header gets the darker shade and rows 2, 4, … the lighter one; odd rows stay
            // clear. Rows 0–3 come out dark, clear, light, clear.
            if (r == 0 || r % 2 == 0) {
                QTextCharFormat shade = cell.format();
                shade.setBackground(r == 0 ? QColor(0, 0, 0, 22) : QColor(0, 0, 0, 8));
                cell.setFormat(shade);
            }
            // Cells past the end of a short row stay empty.
            if (c < rows[r].size())
                cell.firstCursorPosition().insertText(rows[r][c], r == 0 ? header : plain);
        }
    }
    // insertTable leaves the cursor in the first cell; moving to the end makes the next block
    // follow the table rather than land inside it.
    cursor.movePosition(QTextCursor::End);
}

} // namespace

// The busy view shows first. The viewport's filter has to be in place before the text is shown, so
// that its resizes reach fitPictures.
DocumentPreview::DocumentPreview(const FileInfo& file, QWidget* fallback, QWidget* parent)
    : QStackedWidget(parent), m_fallback(fallback)
{
    m_busy = busyView(file, this);
    m_text = new QTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setObjectName(QStringLiteral("documentText"));
    addWidget(m_busy);
    addWidget(m_text);
    addWidget(m_fallback);
    setCurrentWidget(m_busy);
    m_text->viewport()->installEventFilter(this);

    // Turns null if this widget is destroyed before the reading ends; the result is then dropped.
    QPointer<DocumentPreview> self(this);
    const std::stop_token stop = m_stop.get_token();
    runInBackground([self, file, stop] {
        // Held through a shared pointer, so the main-thread call carries a pointer instead of the
        // preview itself.
        auto preview = std::make_shared<std::optional<IsolatedDocumentReading::Preview>>(
            IsolatedDocumentReading::preview(file, stop, true));
        postToMainThread([self, preview] {
            if (self)
                self->show(*preview);
        });
    });
}

// Only asks the reading to stop; a result that still arrives finds the QPointer null.
DocumentPreview::~DocumentPreview()
{
    m_stop.request_stop();
}

// A missing preview, or one without blocks, shows the fallback. Either way settled is emitted once
// per call.
void DocumentPreview::show(const std::optional<IsolatedDocumentReading::Preview>& preview)
{
    if (preview && !preview->blocks.isEmpty()) {
        layOut(*m_text->document(), *preview);
        m_text->moveCursor(QTextCursor::Start);
        setCurrentWidget(m_text);
        m_state = State::shown;
        // A view not yet on screen has no width of its own: it fits them once it is sized.
        if (m_text->viewport()->isVisible())
            fitPictures(*m_text->document(), textWidth());
    } else {
        setCurrentWidget(m_fallback);
        m_state = State::unreadable;
    }
    Q_EMIT settled();
}

// Fits only while the text is shown, so resizes during the busy view do nothing. The event is
// always passed on.
bool DocumentPreview::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_text->viewport() && event->type() == QEvent::Resize && m_state == State::shown)
        fitPictures(*m_text->document(), textWidth());
    return QStackedWidget::eventFilter(watched, event);
}

// The viewport width less the margin on both sides: with a 700-pixel viewport and a 14-pixel
// margin, 672.
double DocumentPreview::textWidth() const
{
    return m_text->viewport()->width() - 2 * m_text->document()->documentMargin();
}

// A picture wider than width is scaled by width / stated width, keeping its aspect ratio;
// otherwise it returns to its stated size, so widening the window restores it. A stated size of
// 1000×500 at width 672 becomes 672×336. A width below 1 leaves the stated size.
void DocumentPreview::fitPictures(QTextDocument& document, double width)
{
    // Gathered first: a fragment's new format may merge it with its neighbours.
    QList<std::pair<int, QTextImageFormat>> changes;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat format = fragment.charFormat().toImageFormat();
            const QSizeF stated = format.property(statedSize).toSizeF();
            // Images without a stated size, as layOut's pictures always have, are left alone.
            if (stated.isEmpty())
                continue;
            const QSizeF fitted = width >= 1 && stated.width() > width ? stated * (width / stated.width()) : stated;
            // Pictures already at the fitted size are skipped, so a resize that changes nothing
            // makes no edits.
            if (qFuzzyCompare(format.width(), fitted.width()) && qFuzzyCompare(format.height(), fitted.height()))
                continue;
            format.setWidth(fitted.width());
            format.setHeight(fitted.height());
            // Each image is one character, so a fragment of adjacent, equally formatted images
            // needs one change per position.
            for (int at = 0; at < fragment.length(); ++at)
                changes.append({fragment.position() + at, format});
        }
    }
    // Each change selects its one character and sets its format.
    for (const auto& [position, format] : changes) {
        QTextCursor cursor(&document);
        cursor.setPosition(position);
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    }
}

QString DocumentPreview::cutLine(const IsolatedDocumentReading::Preview& preview)
{
    return preview.cutNote.isEmpty() ? QStringLiteral("This preview shows the first part of the file only.")
                                     : preview.cutNote;
}

// Clearing first makes every call replace the text rather than add to it. The 14-pixel margin is
// the one textWidth subtracts.
void DocumentPreview::layOut(QTextDocument& document, const IsolatedDocumentReading::Preview& preview)
{
    document.clear();
    document.setDocumentMargin(14);
    // A reading size, not a dialog's.
    QFont body = document.defaultFont();
    // Sizes in pixels have no point size and are left as they are. Otherwise the body is 1.15
    // times larger, with 10.5 pt as a floor: 9 pt becomes 10.5, 10 pt becomes 11.5.
    if (body.pointSizeF() > 0)
        body.setPointSizeF(std::max(body.pointSizeF() * 1.15, 10.5));
    document.setDefaultFont(body);
    QTextCursor cursor(&document);
    const QTextCharFormat plain = plainFormat(document);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A cleared document still holds one empty block, which the first block reuses so no blank
    // line leads the text.
    bool first = true;
    // Lists continue while items follow one another, one list per nesting level.
    QList<QTextList*> lists;
    // Numbers the pictures' resource names, so each one is unique within the document.
    int pictures = 0;
    const auto nextBlock = [&](const QTextBlockFormat& format, const QTextCharFormat& chars) {
        if (first) {
            cursor.setBlockFormat(format);
            cursor.setBlockCharFormat(chars);
            first = false;
        } else {
            cursor.insertBlock(format, chars);
        }
    };

    // A table alone (a sheet, an archive, subtitles) is named above it.
    const bool tablesOnly = std::all_of(preview.blocks.begin(), preview.blocks.end(),
                                        [](const Block& block) { return block.kind == Block::Kind::table; });
    if (tablesOnly && !preview.title.isEmpty()) {
        QTextCharFormat caption = plain;
        caption.setFontWeight(QFont::Bold);
        caption.setFontPointSize(plain.font().pointSizeF() * 1.25);
        QTextBlockFormat captionBlock;
        captionBlock.setBottomMargin(6);
        nextBlock(captionBlock, caption);
        cursor.insertText(preview.title, caption);
    }

    for (const Block& block : preview.blocks) {
        // Any block other than a list item ends every open list, so numbering after a paragraph
        // starts again.
        if (block.kind != Block::Kind::listItem)
            lists.clear();
        QTextBlockFormat format;
        format.setBottomMargin(6);
        QTextCharFormat chars = plain;
        switch (block.kind) {
        case Block::Kind::heading: {
            // The level is clamped to 1–6 before indexing: level 1 scales an 11.5 pt body to 19.55
            // pt. setHeadingLevel takes the level unclamped.
            static constexpr double scale[] = {1.7, 1.45, 1.25, 1.1, 1.0, 1.0};
            format.setHeadingLevel(block.level);
            format.setTopMargin(block.level <= 2 ? 10 : 6);
            chars.setFontWeight(QFont::Bold);
            chars.setFontPointSize(plain.font().pointSizeF() * scale[std::clamp(block.level, 1, 6) - 1]);
            nextBlock(format, chars);
            insertStyled(cursor, block, chars);
            break;
        }
        case Block::Kind::paragraph:
            nextBlock(format, chars);
            insertStyled(cursor, block, chars);
            break;
        case Block::Kind::listItem: {
            format.setBottomMargin(2);
            nextBlock(format, chars);
            // Deeper lists are dropped when the nesting goes back up. A list at the same level and
            // of the same kind, numbered or bulleted, continues; otherwise a new one starts.
            // Levels 1, 2, 2, 1 give one outer list with a two-item inner list.
            const int level = std::clamp(block.level, 1, 8);
            while (lists.size() > level)
                lists.removeLast();
            QTextList* list = lists.size() == level ? lists.last() : nullptr;
            if (list && (list->format().style() == QTextListFormat::ListDecimal) != block.ordered)
                list = nullptr;
            if (list) {
                list->add(cursor.block());
            } else {
                QTextListFormat listFormat;
                listFormat.setIndent(level);
                listFormat.setStyle(block.ordered ? QTextListFormat::ListDecimal
                                                  : (level == 1 ? QTextListFormat::ListDisc : QTextListFormat::ListCircle));
                while (lists.size() < level)
                    lists.append(nullptr);
                // Skipped levels are padded with null; createList makes the current block the new
                // list's first item.
                lists[level - 1] = cursor.createList(listFormat);
            }
            insertStyled(cursor, block, chars);
            break;
        }
        // Code ignores spans and keeps its lines unwrapped.
        case Block::Kind::code:
            format.setBackground(QColor(0, 0, 0, 14));
            format.setNonBreakableLines(true);
            chars.setFont(fixed);
            nextBlock(format, chars);
            cursor.insertText(block.text, chars);
            break;
        case Block::Kind::quote:
            format.setLeftMargin(18);
            chars.setFontItalic(true);
            nextBlock(format, chars);
            insertStyled(cursor, block, chars);
            break;
        // An empty block that draws a full-width line below itself.
        case Block::Kind::rule:
            format.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
            nextBlock(format, chars);
            break;
        case Block::Kind::table:
            nextBlock(format, chars);
            insertTable(cursor, block.rows, block.ruled, plain);
            break;
        case Block::Kind::picture: {
            nextBlock(format, chars);
            // The document's resource, so nothing is looked up by name anywhere else.
            const QUrl name(QStringLiteral("preview-picture:%1").arg(pictures++));
            document.addResource(QTextDocument::ImageResource, name, block.picture);
            QTextImageFormat picture;
            picture.setName(name.toString());
            // Placed at its stated size first; the property keeps that size so fitPictures can
            // scale from it and back to it.
            picture.setWidth(block.shown.width());
            picture.setHeight(block.shown.height());
            picture.setProperty(statedSize, QSizeF(block.shown));
            cursor.insertImage(picture);
            break;
        }
        }
    }
    // A preview that holds the file's first part only says so, and what was left out.
    if (preview.cut) {
        QTextCharFormat more = plain;
        more.setForeground(QColor(110, 110, 110));
        more.setFontItalic(true);
        QTextBlockFormat note;
        note.setTopMargin(10);
        nextBlock(note, more);
        cursor.insertText(cutLine(preview), more);
    }
}

} // namespace qv
