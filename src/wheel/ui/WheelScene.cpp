/*
 * Paints the wheel from a plain description: the view fills in the fields of a WheelScene, and
 * paint() turns them into one frame. The drop shadow and tinted disc are drawn once into a cached
 * image and reused until their key changes. Everything else is drawn on top each frame under the
 * root scale and opacity: the rings, the centre disc, cards, thumbnail, pill, message and chip.
 * During a content swap, the old content's snapshot is laid over the new one and fades out as
 * fadeProgress rises. outline() and shape() give the area the window should keep.
 */
#include "wheel/ui/WheelScene.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRadialGradient>
#include <QtMath>

#include <algorithm>

namespace qv {

namespace {

// Fonts are sized in the wheel's points, which are the widget's pixels.
QFont deviceFont(const QFont& font, double fontSize, const QPaintDevice* device)
{
    // Qt point sizes are scaled by dpi / 72 when drawn, so dividing by it first gives the wanted
    // pixel size. For example, 13 at 96 dpi becomes 9.75 pt, which draws 13 px high. A device
    // reporting no dpi is treated as 96.
    QFont result = font;
    const double dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 96;
    result.setPointSizeF(fontSize * 72.0 / dpi);
    return result;
}

void paintText(QPainter& painter, const SceneText& text)
{
    if (!text.visible || text.lines.isEmpty())
        return;
    const QFont font = deviceFont(text.font, text.fontSize, painter.device());
    painter.setFont(font);
    painter.setPen(text.color);
    // Wrapping text lets Qt break the lines inside the frame, top-aligned. Otherwise the given
    // lines are laid out one per row.
    if (text.wraps) {
        painter.drawText(text.frame, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text.text());
        return;
    }
    const QFontMetricsF metrics(font, painter.device());
    const double lineHeight = metrics.lineSpacing() * text.lineHeightMultiple;
    // The block of rows is centred on the frame. For example, 3 lines of 20 px around a centre at
    // y 100 start at y 70.
    double y = text.frame.center().y() - lineHeight * text.lines.size() / 2;
    // Wide enough never to cut a glyph; the frame only centres.
    const double spare = 200;
    for (const QString& line : text.lines) {
        const QRectF row(text.frame.left() - spare, y, text.frame.width() + 2 * spare, lineHeight);
        painter.drawText(row, Qt::AlignCenter | Qt::TextDontClip, line);
        y += lineHeight;
    }
}

// A soft shadow: the shape repeated a few times, each wider and fainter.
void paintSoftShadow(QPainter& painter, const QPainterPath& path, QPointF offset, double radius,
                     double opacity)
{
    const QPainterPath moved = path.translated(offset);
    painter.setBrush(Qt::NoBrush);
    // Four strokes are drawn, widest first (radius, ¾, ½, ¼), each at a quarter of the opacity.
    // Where they overlap near the edge the shadow is darkest, and it thins outward. With opacity
    // 0.16, each pass is 0.04 alpha and the filled core is 0.096.
    const int passes = 4;
    for (int i = passes; i >= 1; --i) {
        QColor color(0, 0, 0);
        color.setAlphaF(std::clamp(opacity / passes, 0.0, 1.0));
        painter.setPen(QPen(color, radius * i / passes, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(moved);
    }
    QColor core(0, 0, 0);
    core.setAlphaF(std::clamp(opacity * 0.6, 0.0, 1.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(core);
    painter.drawPath(moved);
}

void paintSegment(QPainter& painter, const SceneSegment& segment, QPointF center)
{
    if (segment.opacity <= 0)
        return;
    painter.save();
    // A running pulse overrides the hover scale, and the appear scale multiplies either. The
    // scaling is about the wheel's centre, so segments grow outward from it.
    const double scale = segment.pulseScale.value_or(segment.scale) * segment.appearScale;
    painter.translate(center);
    painter.scale(scale, scale);
    painter.translate(-center);
    // The segment's opacity multiplies the painter's current opacity, so root fades and swap fades
    // still apply.
    painter.setOpacity(painter.opacity() * segment.opacity);
    if (segment.castsShadow)
        paintSoftShadow(painter, segment.path, QPointF(0, 2), 6, 0.16);
    painter.setPen(QPen(segment.stroke, SegmentLayer::lineWidth));
    painter.setBrush(segment.fill);
    painter.drawPath(segment.path);
    if (segment.icon)
        painter.drawImage(segment.iconFrame, *segment.icon);
    paintText(painter, segment.title);
    painter.restore();
}

void paintRing(QPainter& painter, const QList<SceneSegment>& ring, QPointF center)
{
    // A highlighted segment lies above its neighbours.
    QList<const SceneSegment*> order;
    for (const SceneSegment& segment : ring)
        order.append(&segment);
    // A stable sort keeps ring order among equal z values. Painting from lowest to highest leaves
    // the highlighted segment on top.
    std::stable_sort(order.begin(), order.end(), [](const SceneSegment* a, const SceneSegment* b) {
        return a->layer.zPosition < b->layer.zPosition;
    });
    for (const SceneSegment* segment : order)
        paintSegment(painter, *segment, center);
}

void paintCard(QPainter& painter, const QRectF& frame, double radians)
{
    painter.save();
    // The card is built around its own centre, so the rotation turns it in place. 0.1 rad is about
    // 5.7°.
    painter.translate(frame.center());
    painter.rotate(qRadiansToDegrees(radians));
    const QRectF box(-frame.width() / 2, -frame.height() / 2, frame.width(), frame.height());
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    paintSoftShadow(painter, path, QPointF(0, 1), 3, 0.18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(path);
    painter.restore();
}

} // namespace

void WheelScene::paintMessageAndChip(QPainter& painter) const
{
    paintText(painter, message);
    if (!showChip)
        return;
    QPainterPath chip;
    // A corner radius of half the height gives the chip round ends.
    chip.addRoundedRect(chipFrame, chipFrame.height() / 2, chipFrame.height() / 2);
    paintSoftShadow(painter, chip, QPointF(0, 1), 5, 0.18);
    painter.setPen(QPen(chipBorder, 0.5));
    painter.setBrush(chipBackground);
    painter.drawPath(chip);
    paintText(painter, chipText);
}

void WheelScene::paintSwappable(QPainter& painter) const
{
    // Draws what a content swap replaces, without the root transform. The view snapshots this into
    // the image that then fades out.
    paintRing(painter, segments, center);
    paintRing(painter, moreItems, center);
    paintMessageAndChip(painter);
}

void WheelScene::paintBackdrop(QPainter& painter) const
{
    const double radius = diameter / 2;
    QRadialGradient shadow(center + QPointF(0, 8), radius + 22);
    // The gradient is scaled to radius + 22, so edge marks where the wheel's rim falls. For
    // example, radius 100 gives edge ≈ 0.82: the colour stays solid to ≈ 0.75, lightens at the
    // rim, and is clear at 1.
    const double edge = radius / (radius + 22);
    shadow.setColorAt(0, QColor(0, 0, 0, 56));
    shadow.setColorAt(edge * 0.92, QColor(0, 0, 0, 56));
    shadow.setColorAt(edge, QColor(0, 0, 0, 40));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawEllipse(center + QPointF(0, 8), radius + 22, radius + 22);
    painter.setBrush(backdrop);
    painter.drawPath(circle);
}

WheelScene::BackdropLayer WheelScene::backdropLayer(double ratio) const
{
    // Whole pixels apart from the view's origin, so that the picture lands on the pixels it
    // was drawn for.
    const double radius = diameter / 2 + 22;
    // The cached area covers both the shadow ellipse (moved 8 down, grown by 22) and the circle.
    const QRectF area = QRectF(center + QPointF(-radius, 8 - radius), QSizeF(2 * radius, 2 * radius))
                            .united(circle.boundingRect());
    // Flooring the origin and taking ceil + 1 for the size keeps the whole area inside integer
    // pixels. For example, a left edge at 12.4 gives origin 12.
    const QPoint origin(int(std::floor(area.left())), int(std::floor(area.top())));
    const QSize size(int(std::ceil(area.right())) - origin.x() + 1,
                     int(std::ceil(area.bottom())) - origin.y() + 1);
    // The key is stored relative to the origin, so the same wheel moved by whole pixels reuses the
    // cached image. A new device ratio, colour or size redraws it.
    BackdropKey key{center - origin, diameter, circle.translated(-origin), backdrop, ratio, size};
    if (m_backdrop && m_backdrop->key == key)
        return {origin, m_backdrop->image};
    // The image holds device pixels (size × ratio) and is tagged with the ratio, so drawImage
    // places it at logical size.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter layer(&image);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.translate(-origin);
        paintBackdrop(layer);
    }
    // The cache is changed inside a const method, so m_backdrop must be declared mutable.
    m_backdrop = CachedBackdrop{std::move(key), image};
    return {origin, image};
}

void WheelScene::paint(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // The drop shadow and the flat tinted backdrop stay put while the content opens.
    const BackdropLayer layer = backdropLayer(painter.device()->devicePixelRatioF());
    painter.drawImage(layer.origin, layer.image);

    // The first frame of the fade in shows the backdrop alone.
    if (rootOpacity <= 0)
        return;
    painter.save();
    // The root scale is taken about the wheel centre, so the open animation grows the content from
    // 0.85 in place while the backdrop stays fixed.
    painter.translate(center);
    painter.scale(rootScale, rootScale);
    painter.translate(-center);
    painter.setOpacity(rootOpacity);

    painter.setPen(QPen(overlayStroke, 1));
    painter.setBrush(overlayFill);
    painter.drawPath(overlayPath);

    // While a swap fade runs, the new rings and text fade in at fadeProgress, and the old snapshot
    // fades out at 1 − fadeProgress.
    const double swapOpacity = fadeFrom ? fadeProgress : 1;
    painter.save();
    painter.setOpacity(painter.opacity() * swapOpacity);
    paintRing(painter, segments, center);
    paintRing(painter, moreItems, center);
    painter.restore();

    QLinearGradient disc(discFrame.topLeft(), discFrame.bottomLeft());
    disc.setColorAt(0, discTop);
    disc.setColorAt(1, discBottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(discFrame);
    painter.setPen(QPen(rim, 1));
    painter.setBrush(Qt::NoBrush);
    // Insetting by half a pixel centres the 1-px rim stroke on pixel rows inside the disc.
    painter.drawEllipse(discFrame.adjusted(0.5, 0.5, -0.5, -0.5));

    if (showFirstCard)
        paintCard(painter, cardFrame, 0.1);
    if (showSecondCard)
        paintCard(painter, cardFrame, -0.1);
    if (thumb) {
        QPainterPath rounded;
        rounded.addRoundedRect(thumbFrame, 6, 6);
        painter.save();
        // The thumbnail is clipped to rounded corners, then outlined in white outside the saved
        // clip.
        painter.setClipPath(rounded);
        painter.drawImage(thumbFrame, *thumb);
        painter.restore();
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(rounded);
    }
    if (showPill) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 179));
        painter.drawRoundedRect(pillFrame, pillFrame.height() / 2, pillFrame.height() / 2);
        // A label longer than the pill keeps its size and is cut at the pill's ends rather
        // than running over the segments.
        painter.save();
        QPainterPath capsule;
        capsule.addRoundedRect(pillFrame, pillFrame.height() / 2, pillFrame.height() / 2);
        painter.setClipPath(capsule, Qt::IntersectClip);
        paintText(painter, pillText);
        painter.restore();
    }

    painter.save();
    painter.setOpacity(painter.opacity() * swapOpacity);
    paintMessageAndChip(painter);
    painter.restore();

    // The snapshot goes over everything drawn so far, inside the root transform, and stops once
    // progress reaches 1.
    if (fadeFrom && fadeProgress < 1) {
        painter.setOpacity(painter.opacity() * (1 - fadeProgress));
        painter.drawImage(QPointF(0, 0), *fadeFrom);
    }
    painter.restore();
}

QPainterPath WheelScene::outline() const
{
    // The window keeps the circle, any More ring items and the chip. The chip frame is grown 1 px
    // on three sides and 2 px at the bottom.
    QPainterPath area = circle;
    for (const SceneSegment& item : moreItems)
        area.addPath(item.path);
    if (showChip)
        area.addRoundedRect(chipFrame.adjusted(-1, -1, 1, 2), chipFrame.height() / 2,
                            chipFrame.height() / 2);
    return area;
}

QPainterPath WheelScene::shape() const
{
    // simplified() merges the overlapping subpaths into one outline that can be used as a window
    // mask.
    return outline().simplified();
}

} // namespace qv
