/*
 * Draws each frame of the demo loop from the loop time alone. drawFrame works out the closing
 * fade, reads the system font and accent colour, and hands them to paintFrame. paintFrame derives
 * every phase (drag, key cap, wheel, rest ring, converted copy) from eased windows of t. Each
 * phase is an ease of (t − start) / length, so overlapping phases blend and no state is kept
 * between frames. Wheel shapes come from WheelGeometry in y-up coordinates and are flipped by a
 * mirror transform before painting; drawPointer paints the arrow last, over the dragged file.
 */
#include "app/welcome/DemoAnimation.h"

#include "model/operations/HexColor.h"
#include "model/settings/SettingsReaders.h"
#include "wheel/WheelGeometry.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Limits x to [0, 1]: 0 and below give 0, anything above 1 gives 1.
double clamp01(double x)
{
    return x <= 0 ? 0 : (x > 1 ? 1 : x);
}

// Smoothstep, 3p² − 2p³ on the clamped input: 0 before the window, 1 after it, with zero slope at
// both ends. ease(0.5) = 0.5 and ease(0.25) = 0.15625.
double ease(double x)
{
    const double p = clamp01(x);
    return p * p * (3 - 2 * p);
}

// Text that does not parse as a colour gives black.
QColor hexColor(const char* text)
{
    return colorFromHex(QString::fromLatin1(text)).value_or(QColor(Qt::black));
}

QColor shade(Qt::GlobalColor base, double alpha)
{
    QColor color(base);
    color.setAlphaF(float(alpha));
    return color;
}

// Sizes are in the canvas's units, which are the widget's pixels.
QFont demoFont(const QPainter& painter, const QFont& base, double size, QFont::Weight weight)
{
    QFont font = base;
    const QPaintDevice* device = painter.device();
    // Turns canvas pixels into points, so a 22-unit size at 96 dpi becomes 16.5 pt. A missing
    // device, or one that reports no dpi, is taken as 96.
    const double dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 96;
    font.setPointSizeF(size * 72.0 / dpi);
    font.setWeight(weight);
    return font;
}

void drawCentredText(QPainter& painter, QPointF centre, const QString& text, const QFont& font,
                     const QColor& color)
{
    painter.setFont(font);
    painter.setPen(color);
    // The box only centres; the text may run past it.
    const QRectF box(centre.x() - 100, centre.y() - 50, 200, 100);
    painter.drawText(box, Qt::AlignCenter | Qt::TextDontClip, text);
}

// A page 34 × 42 units times s, centred on c, with a coloured tag along its bottom that holds the
// label. s scales the body, while the tag's 3-unit inset and the corner radii stay fixed.
void drawFileIcon(QPainter& painter, const QFont& base, QPointF c, double s, const QColor& badge,
                  const QString& label)
{
    const QRectF body(c.x() - 17 * s, c.y() - 21 * s, 34 * s, 42 * s);
    painter.setPen(QPen(shade(Qt::black, 0.12), 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(body, 5, 5);

    const QRectF tag(body.left() + 3, body.bottom() - 15 * s, 34 * s - 6, 11 * s);
    painter.setPen(Qt::NoPen);
    painter.setBrush(badge);
    painter.drawRoundedRect(tag, 3, 3);
    drawCentredText(painter, tag.center(), label, demoFont(painter, base, 7 * s, QFont::Bold), Qt::white);
}

// Spreads the hues over 16° around 214°: index 0 gets 206° and the last index 222°, so with 8
// segments index 1 is about 208.3°. A single segment takes 214°, which also keeps count − 1 out of
// the divisor.
double segmentHue(int index, int count)
{
    if (count == 1)
        return 214.0 / 360;
    double hue = (214 + 16.0 * index / (count - 1) - 8) / 360;
    if (hue < 0)
        hue += 1;
    return hue;
}

// Round the dragged file, which sits below and left of the pointer's tip.
constexpr double restRingRadius = 30;
const QPointF restRingOffset(-6, 10);

// What the frame reads from the application, looked up on the caller's thread.
struct FrameInputs {
    QFont base;
    QColor accent;
};

void paintFrame(QPainter& painter, const DemoAnimation& demo, qreal w, qreal h, double t,
                const FrameInputs& inputs);

} // namespace

void DemoAnimation::drawFrame(QPainter& painter, qreal w, qreal h, double t) const
{
    // The fade reaches zero from t = 6.3 on, so the last 0.2 s of a 6.5 s loop shows only the
    // background.
    const double fade = 1 - ease((t - 5.6) / 0.7);
    if (fade <= 0)
        return;
    // The font and accent are looked up once per frame and passed down, so paintFrame reads
    // nothing from the application itself.
    const FrameInputs inputs{QFontDatabase::systemFont(QFontDatabase::GeneralFont), currentAccentColor()};
    paintFrame(painter, *this, w, h, t, inputs);
}

namespace {

void paintFrame(QPainter& painter, const DemoAnimation& demo, qreal w, qreal h, double t,
                const FrameInputs& inputs)
{
    const QStringList& titles = demo.titles;
    const QFont& base = inputs.base;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // Same formula as in drawFrame; it scales every opacity below.
    const double fade = 1 - ease((t - 5.6) / 0.7);
    // A rest needs the hand still before the wheel comes: the file gets there sooner.
    const double e1 = demo.byRest ? ease((t - 0.3) / 0.7) : ease((t - 0.3) / 1.1);
    // e2 carries the file on from the wheel's centre to the target segment between 2.2 s and 3.1
    // s.
    const double e2 = ease((t - 2.2) / 0.9);
    // k shows the key cap from 1.2 s and hides it between 3.2 s and 3.6 s.
    const double k = ease((t - 1.2) / 0.3) * (1 - ease((t - 3.2) / 0.4));
    // The cap looks pressed for 0.35 s, from 1.5 s to 1.85 s.
    const bool pressed = t > 1.5 && t < 1.85;
    // v brings the wheel in over 1.55–1.85 s and takes it out over 3.15–3.45 s.
    const double v = ease((t - 1.55) / 0.3) * (1 - ease((t - 3.15) / 0.3));
    // The target segment lights once e2 passes 0.85, near 2.88 s, and stays lit until the drop at
    // 3.2 s.
    const bool highlight = e2 > 0.85 && t < 3.2;
    // r fades the converted copy in over half a second, from 3.4 s to 3.9 s.
    const double r = ease(2 * (t - 3.4));
    // The dragged file and the pointer vanish at 3.2 s, the moment of the drop.
    const bool dragging = t < 3.2;

    const QPointF home(0.16 * w, 0.62 * h);
    const QPointF centre(0.52 * w, 0.5 * h);
    const int n = int(titles.size());
    WheelGeometry wheel;
    // 90% of the canvas height, capped at 190 units; a 210-unit-high canvas gives 189.
    wheel.diameter = std::min(0.9 * h, 190.0);
    wheel.segmentCount = n;
    wheel.center = centre;
    wheel.gap = 3;
    wheel.cornerRadius = 8;
    // The geometry's y axis points up.
    const QTransform mirror(1, 0, 0, -1, 0, h);
    // Segment 1 is the drop target; with the titles DemoView sets, that segment is PNG.
    const QPointF target = mirror.map(wheel.labelCenter(1));
    const QColor heic = hexColor("#7B5CFF");
    const QString heicText = QStringLiteral("HEIC");

    // The ghost left at home.
    painter.setOpacity(fade * 0.35);
    drawFileIcon(painter, base, home, 1, heic, heicText);
    painter.setOpacity(1);

    // Only the key version shows the cap; the rest version shows the ring instead.
    if (k > 0 && !demo.byRest) {
        painter.setOpacity(fade * k);
        const QString word = QStringLiteral("Shift");
        const QFont font = demoFont(painter, base, 22, QFont::DemiBold);
        // The cap widens to fit its word, about its own centre.
        const double width =
            std::max(52.0, QFontMetricsF(font, painter.device()).horizontalAdvance(word) + 24);
        // Centred on 84% of the width and set 20% down; a pressed cap drops 3 units.
        QRectF cap(0.84 * w - width / 2, 0.2 * h, width, 44);
        if (pressed)
            cap.translate(0, 3);
        painter.setPen(QPen(shade(Qt::black, 0.15), 1));
        painter.setBrush(shade(Qt::white, pressed ? 0.95 : 0.85));
        painter.drawRoundedRect(cap, 9, 9);
        drawCentredText(painter, cap.center(), word, font, shade(Qt::black, 0.75));
        painter.setOpacity(1);
    }

    if (v > 0) {
        painter.save();
        painter.setOpacity(fade * v);
        // The wheel grows from 85% to full size as v goes from 0 to 1, scaled about its centre by
        // the translate, scale, translate below.
        const double grow = 0.85 + 0.15 * v;
        painter.translate(centre);
        painter.scale(grow, grow);
        painter.translate(-centre);

        const double d = wheel.diameter;
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade(Qt::white, 0.6));
        painter.drawEllipse(centre, d / 2, d / 2);

        const QFont plain = demoFont(painter, base, 11, QFont::ExtraBold);
        const QFont lit = demoFont(painter, base, 13, QFont::ExtraBold);
        const QColor ink = shade(Qt::black, 0.8);
        for (int i = 0; i < n; ++i) {
            const QPainterPath outline = wheel.segmentPath(i);
            // A segment whose path comes back empty is skipped, label included.
            if (outline.isEmpty())
                continue;
            const bool on = highlight && i == 1;
            painter.setPen(Qt::NoPen);
            // The lit segment is drawn more saturated and a little darker, and its label uses the
            // larger font.
            painter.setBrush(QColor::fromHsvF(float(segmentHue(i, n)), on ? 0.45f : 0.3f,
                                              on ? 0.98f : 1.0f, 0.96f));
            painter.drawPath(mirror.map(outline));
            drawCentredText(painter, mirror.map(wheel.labelCenter(i)), titles[i], on ? lit : plain, ink);
        }

        painter.setPen(Qt::NoPen);
        painter.setBrush(inputs.accent);
        // The accent disc covers the middle, with a radius of 0.21 of the diameter.
        painter.drawEllipse(centre, 0.21 * d, 0.21 * d);
        painter.restore();
    }

    if (demo.byRest) {
        // The rest: a ring round the file held still fills until the wheel comes.
        const double shown = ease((t - 0.9) / 0.15) * (1 - ease((t - 1.55) / 0.3));
        if (shown > 0) {
            // Fills from 1.0 s to 1.55 s, when the wheel starts to show; at 1.275 s it is half
            // full.
            const double filled = clamp01((t - 1.0) / 0.55);
            // Drawn round the file, which sits at the tip plus the same offset; with the rest
            // timing, the tip has reached the centre by 1.0 s.
            const QPointF middle = centre + restRingOffset;
            const QRectF ring(middle.x() - restRingRadius, middle.y() - restRingRadius, 2 * restRingRadius,
                              2 * restRingRadius);
            painter.setOpacity(fade * shown);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(shade(Qt::white, 0.8), 4, Qt::SolidLine, Qt::RoundCap));
            painter.drawEllipse(ring);
            painter.setPen(QPen(inputs.accent, 4, Qt::SolidLine, Qt::RoundCap));
            // Clockwise from the top; Qt counts sixteenths of a degree, anticlockwise.
            painter.drawArc(ring, 90 * 16, -int(std::lround(filled * 360 * 16)));
            painter.setOpacity(1);
        }
    }

    if (r > 0) {
        painter.setOpacity(fade * r);
        // The copy appears 70 units above the ghost, with its name to its right.
        const QPointF spot(home.x(), home.y() - 70);
        drawFileIcon(painter, base, spot, 0.8 + 0.2 * r, hexColor("#34C759"), QStringLiteral("PNG"));
        drawCentredText(painter, QPointF(home.x() + 58, home.y() - 70), QStringLiteral("photo.png"),
                        demoFont(painter, base, 11, QFont::Medium), shade(Qt::black, 0.7));
        painter.setOpacity(1);
    }

    if (dragging) {
        // First to the wheel's centre, then on to the PNG segment.
        const QPointF tip = home + (centre - home) * e1 + (target - centre) * e2;
        // Once picked up at 0.3 s, the file dims and shrinks slightly.
        const bool moving = t > 0.3;
        painter.setOpacity(moving ? fade * 0.85 : fade);
        drawFileIcon(painter, base, tip + restRingOffset, moving ? 0.92 : 1, heic, heicText);
        painter.setOpacity(1);
        DemoAnimation::drawPointer(painter, tip, fade);
    }
}

} // namespace

void DemoAnimation::drawPointer(QPainter& painter, QPointF tip, qreal opacity)
{
    // Arrow outline relative to the tip at (0, 0), shifted by tip below. It is filled black with a
    // white 1.2-wide outline; opacity goes back to 1 afterwards, but the brush and pen stay set.
    static const QPointF arrow[] = {{0, 0}, {0, 17}, {4.5, 13}, {8, 20}, {10.5, 19}, {7.5, 12}, {12.5, 12}};
    QPolygonF polygon;
    for (const QPointF& point : arrow)
        polygon << tip + point;
    painter.setOpacity(opacity);
    painter.setBrush(Qt::black);
    painter.setPen(QPen(Qt::white, 1.2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPolygon(polygon);
    painter.setOpacity(1);
}

} // namespace qv
