/*
 * Hosts the demo animation in a fixed-height widget. The constructor fills in the wheel titles and
 * the key-or-rest choice, and a 16 ms timer repaints while the widget is shown. Each paint draws
 * the gradient background and the frame for the current loop time. The loop time comes from the
 * wall clock, so every instance shows the same moment, unless setFrozenTime pins it. Showing,
 * hiding and freezing all go through updateTicker, which starts or stops the timer.
 */
#include "app/welcome/DemoView.h"

#include "model/operations/HexColor.h"

#include <QDateTime>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qv {

namespace {

// 2001-01-01 00:00 UTC, the clock every demo keeps step with.
constexpr qint64 referenceEpochMs = 978307200000;

} // namespace

DemoView::DemoView(QWidget* parent)
    : QWidget(parent)
{
    // PNG comes second, at index 1, the segment the animation drops the file on.
    m_animation.titles = {QStringLiteral("JPG"), QStringLiteral("PNG"), QStringLiteral("HEIC"),
                          QStringLiteral("WEBP"), QStringLiteral("AVIF"), QStringLiteral("PDF"),
                          QStringLiteral("TIFF"), QStringLiteral("GIF")};
    setFixedHeight(210);
    // Also sets the accessible name for the key version.
    setOpensByRest(false);
    m_ticker.setInterval(16);
    connect(&m_ticker, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void DemoView::setFrozenTime(std::optional<double> t)
{
    m_frozenTime = t;
    updateTicker();
    update();
}

void DemoView::setOpensByRest(bool byRest)
{
    m_animation.byRest = byRest;
    setAccessibleName(byRest ? QStringLiteral("Animation: a file is dragged and held still, a wheel of formats "
                                              "appears and the file is dropped on PNG")
                             : QStringLiteral("Animation: a file is dragged, Shift is tapped, a wheel of "
                                              "formats appears and the file is dropped on PNG"));
    update();
}

double DemoView::loopTime() const
{
    // A loop length of zero or less falls back to 6.5 s, so fmod never gets a zero divisor.
    const double loop = m_animation.loop > 0 ? m_animation.loop : 6.5;
    const double seconds = m_frozenTime
        ? *m_frozenTime
        : double(QDateTime::currentMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
    // fmod keeps the sign of its first argument, so a time before the reference gives a negative
    // remainder; adding one loop moves it into range: −1 s becomes 5.5 s.
    double t = std::fmod(seconds, loop);
    if (t < 0)
        t += loop;
    return t;
}

void DemoView::updateTicker()
{
    // A frozen or hidden demo costs nothing.
    if (isVisible() && !m_frozenTime)
        m_ticker.start();
    else
        m_ticker.stop();
}

void DemoView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTicker();
}

void DemoView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateTicker();
}

void DemoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    QPainterPath shape;
    shape.addRoundedRect(area, 16, 16);
    painter.setClipPath(shape);
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0, colorFromHex(QStringLiteral("#DCE6FF")).value_or(QColor()));
    gradient.setColorAt(1, colorFromHex(QStringLiteral("#F8E1D6")).value_or(QColor()));
    painter.fillRect(area, gradient);
    m_animation.drawFrame(painter, area.width(), area.height(), loopTime());
}

} // namespace qv
