/*
 * Shows an interactive crop frame over a picture and turns mouse drags into crop changes. The crop
 * is kept as fractions of the display size. displayRect turns it into widget coordinates offset by
 * margin, and handle positions, hit areas, painting and named targets all come from that
 * rectangle. A press records whether a handle or the move area was hit. Once the pointer has moved
 * at least one pixel, a move snapshots the crop and recomputes it from that snapshot with
 * movedCrop or resizedCrop, and a release clears the drag. Crop changes made inside this file go
 * through setCrop, including the spring-eased frames animateTo produces.
 */
#include "editors/CropOverlay.h"

#include "editors/EditorActivity.h"
#include "graphics/Spring.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <array>
#include <cmath>

namespace qv {

namespace {

// Corners sit at even indices and edges at odd ones. grabAt relies on this order, and handleNames
// must follow it index for index.
constexpr std::array handles{CropHandle::topLeft, CropHandle::top, CropHandle::topRight, CropHandle::right,
                             CropHandle::bottomRight, CropHandle::bottom, CropHandle::bottomLeft,
                             CropHandle::left};
constexpr std::array handleNames{"topLeft", "top", "topRight", "right", "bottomRight", "bottom",
                                 "bottomLeft", "left"};

QPointF handlePoint(const QRectF& r, CropHandle handle)
{
    switch (handle) {
    case CropHandle::topLeft: return r.topLeft();
    case CropHandle::top: return {r.center().x(), r.top()};
    case CropHandle::topRight: return r.topRight();
    case CropHandle::right: return {r.right(), r.center().y()};
    case CropHandle::bottomRight: return r.bottomRight();
    case CropHandle::bottom: return {r.center().x(), r.bottom()};
    case CropHandle::bottomLeft: return r.bottomLeft();
    case CropHandle::left: return {r.left(), r.center().y()};
    }
    return {};
}

Qt::CursorShape cursorFor(CropHandle handle)
{
    switch (handle) {
    case CropHandle::topLeft:
    case CropHandle::bottomRight: return Qt::SizeFDiagCursor;
    case CropHandle::topRight:
    case CropHandle::bottomLeft: return Qt::SizeBDiagCursor;
    case CropHandle::top:
    case CropHandle::bottom: return Qt::SizeVerCursor;
    case CropHandle::left:
    case CropHandle::right: return Qt::SizeHorCursor;
    }
    return Qt::ArrowCursor;
}

} // namespace

CropOverlay::CropOverlay(QSize pixelSize, QSizeF displaySize, QWidget* parent)
    : QWidget(parent), m_pixelSize(pixelSize), m_displaySize(displaySize)
{
    setFixedSize(sizeHint());
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Crop"));
}

QSize CropOverlay::sizeHint() const
{
    // The display size is rounded up and given margin on every side, so a display of 300.4 x 200
    // gives a 317 x 216 widget.
    return QSize(int(std::ceil(m_displaySize.width())) + 2 * margin, int(std::ceil(m_displaySize.height())) + 2 * margin);
}

void CropOverlay::setPicture(const QImage& picture)
{
    m_picture = picture;
    update();
}

void CropOverlay::setCrop(const QRectF& crop)
{
    // Setting the same crop again neither repaints nor emits cropChanged.
    if (crop == m_crop)
        return;
    m_crop = crop;
    update();
    Q_EMIT cropChanged(m_crop);
}

void CropOverlay::animateTo(const QRectF& target)
{
    // A running animation is stopped, and the next one starts from wherever the frame is now.
    if (m_animation) {
        m_animation->stop();
    } else {
        // The animation is created on first use and owned by the widget. Its state handler pairs
        // EditorActivity::begin with end on entering and leaving the running state.
        m_animation = new QVariantAnimation(this);
        // A driver waits for the frame to come to rest.
        connect(m_animation, &QVariantAnimation::stateChanged, this,
                [](QAbstractAnimation::State now, QAbstractAnimation::State before) {
                    if (now == QAbstractAnimation::Running)
                        EditorActivity::begin();
                    else if (before == QAbstractAnimation::Running)
                        EditorActivity::end();
                });
    }
    const Spring spring = Spring::withResponse(0.3, 0.85);
    const QRectF from = m_crop;
    const int ms = std::max(1, int(spring.settlingDuration() * 1000));
    m_animation->setDuration(ms);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    // Handlers from the previous call are removed first. Otherwise the old handlers would keep
    // pulling the frame toward the old target.
    disconnect(m_animation, &QVariantAnimation::valueChanged, this, nullptr);
    disconnect(m_animation, &QVariantAnimation::finished, this, nullptr);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this, from, target, spring, ms](const QVariant&) {
        // The animation's own 0 to 1 value is ignored; progress comes from the spring at the
        // elapsed time in seconds. Each edge and the size move by that share of the distance.
        const double t = spring.valueAt(m_animation->currentTime() / 1000.0);
        const auto mix = [t](double a, double b) { return a + (b - a) * t; };
        // Once the settling time has passed, the exact target is set, and finished sets it again,
        // so the frame ends exactly on target whatever the spring's last value.
        setCrop(m_animation->currentTime() >= ms
                    ? target
                    : QRectF(mix(from.x(), target.x()), mix(from.y(), target.y()), mix(from.width(), target.width()),
                             mix(from.height(), target.height())));
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this, target] { setCrop(target); });
    m_animation->start();
}

QRectF CropOverlay::displayRect() const
{
    // Crop fractions are scaled to the display size and shifted by margin. A crop x of 0.1 on a
    // 400 wide display gives a left edge at 48.
    return QRectF(margin + m_crop.x() * m_displaySize.width(), margin + m_crop.y() * m_displaySize.height(),
                  m_crop.width() * m_displaySize.width(), m_crop.height() * m_displaySize.height());
}

QRectF CropOverlay::handleArea(CropHandle handle) const
{
    const QRectF r = displayRect();
    // Corners get a 28 x 28 area. Edge areas are 20 deep and as long as the frame side minus 28,
    // at least 8, so they stop where the corner areas begin.
    QSizeF size(28, 28);
    if (handle == CropHandle::top || handle == CropHandle::bottom)
        size = QSizeF(std::max(r.width() - 28, 8.0), 20);
    else if (handle == CropHandle::left || handle == CropHandle::right)
        size = QSizeF(20, std::max(r.height() - 28, 8.0));
    const QPointF centre = handlePoint(r, handle);
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

std::optional<int> CropOverlay::grabAt(QPointF point) const
{
    // Corners above edges, edges above the move area.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < handles.size(); ++i) {
            const bool corner = i % 2 == 0;
            if ((pass == 0) == corner && handleArea(handles[i]).contains(point))
                return int(i);
        }
    }
    // Inside the frame but on no handle counts as the move area.
    if (displayRect().contains(point))
        return -1;
    return std::nullopt;
}

std::optional<QRectF> CropOverlay::targetRect(const QString& name) const
{
    if (name == QLatin1String("picture"))
        return QRectF(QPointF(margin, margin), m_displaySize);
    if (name == QLatin1String("frame"))
        return displayRect();
    for (std::size_t i = 0; i < handles.size(); ++i)
        if (name == QLatin1String(handleNames[i]))
            return QRectF(handlePoint(displayRect(), handles[i]), QSizeF(0, 0));
    return std::nullopt;
}

void CropOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF all(QPointF(margin, margin), m_displaySize);
    if (!m_picture.isNull()) {
        QPainterPath clip;
        // The picture is clipped to corners rounded by 6 points; the painter state is restored so
        // the rest of the drawing is not clipped.
        clip.addRoundedRect(all, 6, 6);
        painter.save();
        painter.setClipPath(clip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(all, m_picture);
        painter.restore();
    }
    const QRectF r = displayRect();
    QPainterPath dim;
    // With odd-even filling, the overlap of the two rectangles is left out, so only the picture
    // outside the frame is darkened.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(all);
    dim.addRect(r);
    painter.fillPath(dim, QColor(0, 0, 0, 128));

    painter.setPen(QPen(QColor(255, 255, 255, 89), 0.5));
    // Two vertical and two horizontal lines at a third and two thirds of the frame.
    for (int i = 1; i <= 2; ++i) {
        const double x = r.left() + r.width() * i / 3;
        const double y = r.top() + r.height() * i / 3;
        painter.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        painter.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(Qt::NoBrush);
    // Inset by half of the 1.5 pen width so the whole border stays inside the frame rectangle.
    painter.drawRect(r.adjusted(0.75, 0.75, -0.75, -0.75));

    for (CropHandle handle : handles) {
        const QPointF centre = handlePoint(r, handle);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 77));
        // A slightly larger translucent disc, shifted 0.75 down, serves as the shadow under each
        // white handle.
        painter.drawEllipse(centre + QPointF(0, 0.75), 7.5, 7.5);
        painter.setPen(QPen(QColor(0, 0, 0, 64), 0.5));
        painter.setBrush(Qt::white);
        painter.drawEllipse(centre, 6, 6);
    }
}

void CropOverlay::updateCursor(QPointF point)
{
    // During a drag the grabbed part decides the cursor, so it does not change when the pointer
    // leaves the handle. The move area shows a closed hand while dragging and an open hand
    // otherwise.
    const std::optional<int> grab = m_dragStart ? m_grab : grabAt(point);
    if (!grab)
        unsetCursor();
    else if (*grab < 0)
        setCursor(m_dragStart ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    else
        setCursor(cursorFor(handles[std::size_t(*grab)]));
}

void CropOverlay::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A press outside the frame leaves m_grab empty, so the moves that follow only update the
    // cursor.
    m_grab = grabAt(event->position());
    m_pressPoint = event->position();
    m_moved = false;
    // Stopping the animation keeps it from overwriting the frame during the drag.
    if (m_animation)
        m_animation->stop();
}

void CropOverlay::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_grab) {
        updateCursor(event->position());
        return;
    }
    const QPointF t = event->position() - m_pressPoint;
    // Pointer travel under one pixel since the press is ignored until the drag has begun. After
    // that, every move counts.
    if (!m_moved && std::hypot(t.x(), t.y()) < 1)
        return;
    m_moved = true;
    // The crop at the start of the drag is kept, and each move is applied to it from the press
    // point rather than adding up steps.
    if (!m_dragStart)
        m_dragStart = m_crop;
    // Pointer travel is turned into fractions of the display, so moving 40 pixels on a 400 wide
    // display gives dx = 0.1.
    const double dx = t.x() / m_displaySize.width();
    const double dy = t.y() / m_displaySize.height();
    if (*m_grab < 0)
        setCrop(movedCrop(*m_dragStart, dx, dy));
    else
        setCrop(resizedCrop(*m_dragStart, handles[std::size_t(*m_grab)], dx, dy, m_ratio, m_pixelSize));
    updateCursor(event->position());
}

void CropOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    // A release of any button ends the drag and the grab and restores the hover cursor.
    m_dragStart.reset();
    m_grab.reset();
    updateCursor(event->position());
}

} // namespace qv
