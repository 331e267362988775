/*
 * Draws a toast's content over a pill background: a symbol, up to three lines of wrapped text, and
 * a chevron when the toast is clickable. The constructor does all the measuring. It lays the text
 * out into m_lines, then stores the text column's width and the total size, which sizeHint-based
 * callers read. paintEvent only replays those stored lines, centred on the widget's middle. A
 * release inside the widget emits clicked. The first construction installs an accessibility
 * factory that presents ToastView widgets with the Notification role.
 */
#include "jobs/ui/ToastView.h"

#include "graphics/SymbolTable.h"
#include "jobs/ui/PillBackground.h"
#include "model/settings/SettingsReaders.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace qv {

namespace {

constexpr double horizontalInset = 16;
constexpr double verticalInset = 11;
constexpr double spacing = 8;
constexpr double symbolSize = 15;
constexpr double chevronSize = 10;
constexpr int maxLines = 3;

// A screen reader speaks a notification as it shows; the desktop's accessibility bridge of
// Qt 6.4 passes no alert event on, so the toast says what it is instead.
QAccessibleInterface* toastAccessible(const QString& key, QObject* object)
{
    // Qt asks every installed factory about every class; returning null for other classes leaves
    // their default interfaces in place.
    if (key != QLatin1String(ToastView::staticMetaObject.className()) || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
}

QFont textFont()
{
    QFont f;
    f.setPixelSize(13);
    f.setWeight(QFont::Medium);
    return f;
}

} // namespace

ToastView::ToastView(QString text, QString symbol, double maxWidth, bool clickable, QWidget* parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_symbol(std::move(symbol))
    , m_clickable(clickable)
{
    // A function-local static runs installFactory only once per process, on the first ToastView
    // built.
    static const bool accessible = (QAccessible::installFactory(&toastAccessible), true);
    Q_UNUSED(accessible);
    setAccessibleName(m_text);
    if (clickable)
        setCursor(Qt::PointingHandCursor);
    const QFontMetricsF metrics(textFont());
    // With the constants above, a clickable toast has 32 + 15 + 8 + 8 + 10 = 73 pixels of chrome
    // and a plain one has 55.
    const double chrome = 2 * horizontalInset + symbolSize + spacing + (clickable ? spacing + chevronSize : 0);
    // The floor keeps a usable column; for example, a plain toast with a maxWidth of 60 would get
    // 5, so 20 is used instead.
    const double available = std::max(maxWidth - chrome, 20.0);

    // Lay the text out in the room there is; a fourth line is cut off, its end marked.
    QTextLayout layout(m_text, textFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double widest = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(available);
        // Once two lines are stored, the third takes all the remaining text, elided at the
        // available width, so m_lines never holds more than maxLines entries.
        if (m_lines.size() == maxLines - 1) {
            const QString rest = m_text.mid(line.textStart()).trimmed();
            const QString last = metrics.elidedText(rest, Qt::ElideRight, available);
            m_lines.append(last);
            // The elided string is measured with the font metrics, since the layout line's natural
            // width covers only its own wrapped segment.
            widest = std::max(widest, metrics.horizontalAdvance(last));
            break;
        }
        const QString part = m_text.mid(line.textStart(), line.textLength()).trimmed();
        m_lines.append(part);
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    // Keeping at least one entry makes the height count one line spacing even for empty text.
    if (m_lines.isEmpty())
        m_lines.append(QString());
    m_textWidth = std::min(std::ceil(widest), available);
    const double textHeight = m_lines.size() * metrics.lineSpacing();
    const double contentHeight = std::max(textHeight, symbolSize);
    // Example: a clickable toast whose widest line measures 100.3 pixels gets a text width of 101
    // and a total width of 73 + 101 = 174.
    m_size = QSize(int(std::ceil(chrome + m_textWidth)), int(std::ceil(contentHeight + 2 * verticalInset)));
    resize(m_size);
}

void ToastView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintPillBackground(p, rect(), palette());
    const double midY = height() / 2.0;
    double x = horizontalInset;
    paintSymbol(p, m_symbol, QRectF(x, midY - symbolSize / 2, symbolSize, symbolSize), currentAccentColor());
    x += symbolSize + spacing;

    const QFontMetricsF metrics(textFont());
    p.setFont(textFont());
    p.setPen(primaryTextColor(palette()));
    // This is the top of the first line, chosen so that the whole block of lines is centred on
    // midY.
    double y = midY - m_lines.size() * metrics.lineSpacing() / 2;
    for (const QString& line : m_lines) {
        p.drawText(QRectF(x, y, m_textWidth + 1, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
    if (m_clickable) {
        // The chevron sits after the text column plus spacing, matching the widths summed into
        // chrome.
        x += m_textWidth + spacing;
        paintSymbol(p, QStringLiteral("chevron.right"), QRectF(x, midY - chevronSize / 2, chevronSize, chevronSize),
                    secondaryTextColor(palette()));
    }
}

void ToastView::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the widget, after dragging off, emits nothing.
    if (m_clickable && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

} // namespace qv
