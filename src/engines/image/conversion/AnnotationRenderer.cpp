/*
 * Draws user annotations (pen strokes, highlights, arrows, rectangles, ellipses and text) onto a
 * copy of a picture with QPainter. renderAnnotations converts the picture once to premultiplied
 * ARGB32 and hands one painter to drawAnnotation for each annotation in list order, so later
 * annotations cover earlier ones. Each drawAnnotation call saves the painter before drawing and
 * restores it after, so pen, brush and font never carry over from one annotation to the next.
 */
#include "engines/image/conversion/AnnotationRenderer.h"

#include "model/errors/EngineError.h"
#include "model/operations/HexColor.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Builds the box two corners span in either order, so a drag up and to the left still gives a
// positive size: (10,20) and (4,5) give x 4, y 5, width 6, height 15.
QRectF spanned(const QPointF& a, const QPointF& b)
{
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()),
                  std::abs(a.y() - b.y()));
}

// Needs at least one point; every caller checks for an empty list before calling.
QPainterPath polyline(const QList<QPointF>& points)
{
    QPainterPath path(points.first());
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    return path;
}

} // namespace

// Grows with the stroke but never drops below 12 pixels: width 2 gives 12, width 5 gives 20.
double AnnotationRenderer::arrowHeadLength(double lineWidth)
{
    return std::max(4.0 * lineWidth, 12.0);
}

void AnnotationRenderer::drawAnnotation(QPainter& painter, const Annotation& annotation)
{
    // A colour that doesn't parse falls back to red rather than skipping the annotation.
    const QColor color = colorFromHex(annotation.colorHex).value_or(QColor(Qt::red));
    const QList<QPointF>& points = annotation.points;
    const double width = annotation.lineWidth;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    switch (annotation.kind) {
    case Annotation::Kind::pen:
    case Annotation::Kind::highlight: {
        if (points.isEmpty())
            break;
        QColor stroke = color;
        double strokeWidth = width;
        if (annotation.kind == Annotation::Kind::highlight) {
            stroke.setAlphaF(0.35);
            strokeWidth = 4 * width;
        }
        // All points equal means the pointer never moved between press and release.
        const bool still = std::all_of(points.begin(), points.end(), [&](const QPointF& p) { return p == points.first(); });
        if (still) {
            // A click: Qt's stroker draws nothing for a line of no length, where round caps make a dot.
            painter.setPen(Qt::NoPen);
            painter.setBrush(stroke);
            painter.drawEllipse(points.first(), strokeWidth / 2, strokeWidth / 2);
            break;
        }
        painter.setPen(QPen(stroke, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(polyline(points));
        break;
    }
    case Annotation::Kind::arrow: {
        if (points.size() < 2)
            break;
        const QPointF start = points.first();
        const QPointF end = points.last();
        const double angle = std::atan2(end.y() - start.y(), end.x() - start.x());
        const double head = arrowHeadLength(width);
        // The shaft stops 0.6 of a head length short of the tip, inside the triangle, so its round
        // cap stays hidden under the head instead of poking past the point.
        const QPointF shaftEnd = end - 0.6 * head * QPointF(std::cos(angle), std::sin(angle));
        painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(start, shaftEnd);
        QPolygonF triangle;
        // The apex sits at the end point; the two base corners lie one head length back, 0.45
        // radians to either side of the shaft's direction.
        triangle << end << end - head * QPointF(std::cos(angle - 0.45), std::sin(angle - 0.45))
                 << end - head * QPointF(std::cos(angle + 0.45), std::sin(angle + 0.45));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPolygon(triangle);
        break;
    }
    case Annotation::Kind::rectangle:
    case Annotation::Kind::ellipse: {
        if (points.size() < 2)
            break;
        // Only the first two points count, as opposite corners; any further points are ignored.
        const QRectF rect = spanned(points[0], points[1]);
        painter.setPen(QPen(color, width));
        if (annotation.kind == Annotation::Kind::rectangle)
            painter.drawRoundedRect(rect, width, width);
        else
            painter.drawEllipse(rect);
        break;
    }
    case Annotation::Kind::text: {
        if (points.isEmpty() || !annotation.text || annotation.text->isEmpty())
            break;
        QFont font;
        // The size is rounded to whole pixels and kept at least 1, with 32 used when none is
        // given.
        font.setPixelSize(std::max(1, int(std::lround(annotation.fontSize.value_or(32.0)))));
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        // The stored point is the text's top-left, while drawText takes a baseline, hence the
        // shift down by the ascent.
        const QPointF baseline = points.first() + QPointF(0, metrics.ascent());
        // A soft shadow: the text in translucent black, spread a little around its place.
        QColor shadow(0, 0, 0);
        // Each of the four copies is a quarter of 0.35 opaque, so where they overlap the shadow
        // builds toward the full 0.35.
        shadow.setAlphaF(0.35 / 4);
        painter.setPen(shadow);
        for (const QPointF offset : {QPointF(-1.5, 1.5), QPointF(1.5, 1.5), QPointF(0, 3), QPointF(0, 0)})
            painter.drawText(baseline + offset, *annotation.text);
        painter.setPen(color);
        painter.drawText(baseline, *annotation.text);
        break;
    }
    }
    painter.restore();
}

QImage AnnotationRenderer::renderAnnotations(const QList<Annotation>& annotations, const QImage& picture)
{
    QImage canvas = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A null result from a non-null picture means the conversion could not allocate; a null
    // picture passes through as a null canvas.
    if (canvas.isNull() && !picture.isNull())
        throw EngineError(QStringLiteral("Not enough memory for this image"));
    QPainter painter(&canvas);
    for (const Annotation& annotation : annotations)
        drawAnnotation(painter, annotation);
    // The painter must end before the canvas is returned, so every stroke is flushed into it.
    painter.end();
    return canvas;
}

} // namespace qv
