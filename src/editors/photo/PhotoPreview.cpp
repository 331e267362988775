/*
 * Draws the photo editor's picture in a fixed 500×440 box, with a checkerboard under pictures
 * whose copy keeps alpha, a busy panel while the model finds the subject, and a CropOverlay frame
 * when the crop can be edited. The model's changed signal drives refresh, which places the busy
 * panel and builds, moves or hides the frame. springTurn and springMirror draw the picture in an
 * offset pose, and a queued startMotion runs a QVariantAnimation whose spring value eases m_spin
 * to 0 and m_mirror to (1, 1) while paintEvent applies that transform. The frame stays hidden
 * until the picture is at rest, and setMotionActive keeps EditorActivity::begin and end paired.
 * withSpring marks model changes so refresh animates the frame to the new crop instead of jumping.
 */
#include "editors/photo/PhotoPreview.h"

#include "editors/CropOverlay.h"
#include "editors/EditorActivity.h"
#include "editors/photo/Checkerboard.h"
#include "editors/photo/PhotoEditorModel.h"
#include "graphics/Spring.h"
#include "platform/desktop/ReduceMotion.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Turns and mirrors of the preview settle a little slower than the editors' other springs.
Spring motionSpring()
{
    return Spring::withResponse(0.35, 0.85);
}

// A rounded panel in the window's colour.
class BusyPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // Inset by half a pixel so the one-pixel edge stroke falls on pixel centres and stays
        // inside the widget.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        QColor fill = palette().color(QPalette::Window);
        fill.setAlphaF(0.94);
        painter.fillPath(box, fill);
        QColor edge = palette().color(QPalette::WindowText);
        edge.setAlphaF(0.12);
        painter.setPen(edge);
        painter.drawPath(box);
    }
};

} // namespace

PhotoPreview::PhotoPreview(const PhotoEditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    // fittedSize fits pictures into 472×412, which leaves a 14-pixel border on each side: (500 −
    // 472) / 2 = 14 and (440 − 412) / 2 = 14.
    setFixedSize(500, 440);
    m_busy = new BusyPanel(this);
    auto* busyLayout = new QHBoxLayout(m_busy);
    busyLayout->setContentsMargins(14, 14, 14, 14);
    busyLayout->setSpacing(8);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0); // no end: it keeps moving
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    busyLayout->addWidget(spinner);
    busyLayout->addWidget(new QLabel(QStringLiteral("Finding the subject…")));
    // Shown only by refresh, while the model reports findingSubject.
    m_busy->hide();

    m_motion = new QVariantAnimation(this);
    m_motion->setStartValue(0.0);
    m_motion->setEndValue(1.0);
    // The settling time in seconds becomes whole milliseconds, rounded up and at least 1. The
    // animation's 0-to-1 value is only a tick; progress comes from the spring.
    m_motion->setDuration(std::max(1, int(std::ceil(motionSpring().settlingDuration() * 1000))));
    connect(m_motion, &QVariantAnimation::valueChanged, this, [this] {
        const int now = m_motion->currentTime();
        // At or past the duration t is forced to exactly 1 so the last frame is at rest; before
        // that the spring value may overshoot. Example: from a spin of −90 at t = 0.5 the spin is
        // −45; a mirror from (−1, 1) has width −1 + 2 × 0.5 = 0 at that moment.
        const double t = now >= m_motion->duration() ? 1.0 : motionSpring().valueAt(now / 1000.0);
        m_spin = m_spinFrom * (1 - t);
        m_mirror = QSizeF(m_mirrorFrom.width() + (1 - m_mirrorFrom.width()) * t,
                          m_mirrorFrom.height() + (1 - m_mirrorFrom.height()) * t);
        update();
    });
    // Snaps to the exact rest pose, so atRest holds, then refresh brings back the crop frame that
    // was hidden during the motion.
    connect(m_motion, &QVariantAnimation::finished, this, [this] {
        m_spin = 0;
        m_mirror = QSizeF(1, 1);
        setMotionActive(false);
        refresh();
    });

    connect(m_model, &PhotoEditorModel::changed, this, &PhotoPreview::refresh);
    refresh();
}

PhotoPreview::~PhotoPreview()
{
    // Ends the activity if the preview is destroyed mid-motion, so the begin still has its end.
    setMotionActive(false);
}

// While comparing, the original is shown and no frame. On the crop tab the frame always shows; on
// the size tab only when the model has an exact shape ratio.
bool PhotoPreview::showsCropFrame() const
{
    if (m_model->comparing())
        return false;
    if (m_model->tab() == PhotoEditorModel::Tab::crop)
        return true;
    return m_model->tab() == PhotoEditorModel::Tab::size && m_model->exactShapeRatio().has_value();
}

bool PhotoPreview::atRest() const
{
    // Exact comparison: the finished handler and the last tick set these values exactly.
    return m_spin == 0 && m_mirror == QSizeF(1, 1);
}

void PhotoPreview::setMotionActive(bool active)
{
    // A driver waits for the preview to come to rest before it looks.
    if (active == m_motionActive)
        return;
    // Repeated calls with the same value count once, so each begin is matched by one end.
    m_motionActive = active;
    if (active)
        EditorActivity::begin();
    else
        EditorActivity::end();
}

void PhotoPreview::springTurn(double degrees)
{
    m_motion->stop();
    // The picture is drawn turned by degrees (the counter-turn) and springs back to 0. The mirror
    // keeps whatever pose the stopped animation left.
    m_spin = degrees;
    m_spinFrom = degrees;
    m_mirrorFrom = m_mirror;
    setMotionActive(true);
    // Not at rest, so this hides the frame.
    refresh();
    // The counter-turn is laid out first; the spring starts from it.
    QTimer::singleShot(0, this, &PhotoPreview::startMotion);
}

void PhotoPreview::springMirror(QSizeF factors)
{
    m_motion->stop();
    // For example (−1, 1) draws the picture flipped left to right, and its width then springs from
    // −1 to 1.
    m_mirror = factors;
    m_mirrorFrom = factors;
    m_spinFrom = m_spin;
    setMotionActive(true);
    refresh();
    // Queued like a turn. If both a turn and a mirror come before the loop runs, the first queued
    // start runs both and the second finds the animation running.
    QTimer::singleShot(0, this, &PhotoPreview::startMotion);
}

void PhotoPreview::startMotion()
{
    // If the pose is already at rest, such as a turn of 0 or factors of (1, 1), finished will
    // never fire, so the activity is ended here.
    if (atRest() || m_motion->state() == QAbstractAnimation::Running) {
        if (atRest())
            setMotionActive(false);
        return;
    }
    // Takes the pose as it is at start, so a turn and a mirror made before start spring back
    // together.
    m_spinFrom = m_spin;
    m_mirrorFrom = m_mirror;
    m_motion->start();
}

QVariantAnimation* PhotoPreview::motion() const
{
    // Null when idle, so callers can tell whether a motion is in progress.
    return m_motion->state() == QAbstractAnimation::Running ? m_motion : nullptr;
}

void PhotoPreview::withSpring(const std::function<void()>& change)
{
    // With reduced motion m_springing stays false, so refresh sets the frame's crop without
    // animating.
    if (reduceMotion()) {
        change();
        return;
    }
    const bool outer = !m_springing;
    m_springing = true;
    change();
    // Only the outermost call clears the flag, so nested calls keep it set until the whole change
    // is done.
    if (outer)
        m_springing = false;
}

void PhotoPreview::refresh()
{
    update();
    if (m_model->findingSubject()) {
        m_busy->adjustSize();
        // Centred on the panel's own size hint.
        m_busy->move((width() - m_busy->width()) / 2, (height() - m_busy->height()) / 2);
        m_busy->show();
        m_busy->raise();
    } else {
        m_busy->hide();
    }
    if (!showsCropFrame() || !atRest()) {
        // A frame cannot turn with the picture: it comes back when the picture is at rest.
        if (m_frame)
            m_frame->hide();
        return;
    }
    const QRect place = pictureRect();
    // The frame's sizes are fixed when it is made: a turn makes a new one.
    if (m_frame && (m_frame->displaySize() != QSizeF(place.size()) || m_frame->property("pixels").toSize() != m_model->orientedSize())) {
        delete m_frame;
        m_frame = nullptr;
        m_frameTarget.reset();
    }
    // A new or hidden frame takes the crop directly, since it appears only after the motion has
    // ended.
    const bool fresh = !m_frame || !m_frame->isVisible();
    if (!m_frame) {
        m_frame = new CropOverlay(m_model->orientedSize(), QSizeF(place.size()), this);
        m_frame->setProperty("pixels", m_model->orientedSize());
        m_frame->setCrop(m_model->crop());
        connect(m_frame, &CropOverlay::cropChanged, this, [this](const QRectF& crop) {
            // While the frame animates toward a target, changes that are not drags are its own
            // steps, not edits. The target is cleared once it is reached.
            if (m_frameTarget && !m_frame->isDragging()) {
                if (crop == *m_frameTarget)
                    m_frameTarget.reset();
                return;
            }
            m_frameTarget.reset();
            // A drag or any other change clears the target. It is emitted only when it differs
            // from the model, so the model's own crop does not echo back as an edit.
            if (crop != m_model->crop())
                Q_EMIT cropEdited(crop);
        });
    }
    m_frame->setRatio(m_model->cropShapeRatio());
    const QRectF crop = m_model->crop();
    // The crop is never changed under a user's drag.
    if (!m_frame->isDragging()) {
        // Animates only a frame already on screen, inside withSpring or while an animation is in
        // flight. The target is reset only when it changes, so repeated refreshes do not restart
        // the animation.
        if (!fresh && (m_springing || m_frameTarget) && crop != m_frame->crop()) {
            if (m_frameTarget != crop) {
                m_frameTarget = crop;
                m_frame->animateTo(crop);
            }
        } else if (!m_frameTarget) {
            m_frame->setCrop(crop);
        }
    }
    // The overlay reaches margin pixels beyond the picture on every side, so it is shifted up and
    // left by that margin.
    m_frame->move(place.topLeft() - QPoint(CropOverlay::margin, CropOverlay::margin));
    m_frame->show();
    // Keeps the busy panel above the frame.
    m_busy->raise();
}

QSize PhotoPreview::fittedSize(QSize size)
{
    const double w = size.width(), h = size.height();
    // The tighter side decides the scale, and zero sides are taken as 1 to avoid dividing by zero.
    // For example 4000×3000 gives min(0.118, 0.137) = 0.118, which is 472×354, and 100×100 is
    // enlarged 4.12 times to 412×412.
    const double s = std::min(472.0 / std::max(w, 1.0), 412.0 / std::max(h, 1.0));
    return QSize(int(std::lround(w * s)), int(std::lround(h * s)));
}

QImage PhotoPreview::picture() const
{
    if (m_model->comparing())
        return m_model->original;
    // With the frame, the whole picture is shown so the frame can mark what is cut; otherwise only
    // the cropped part is shown.
    return showsCropFrame() ? m_model->display() : m_model->croppedDisplay();
}

QSize PhotoPreview::pictureSize() const
{
    if (m_model->comparing())
        return m_model->original.size();
    // Without a frame the box takes the output's proportions, and drawImage scales the cropped
    // picture into that box.
    return showsCropFrame() ? m_model->display().size() : m_model->outputPixelSize();
}

QRect PhotoPreview::pictureRect() const
{
    const QSize size = fittedSize(pictureSize());
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

bool PhotoPreview::showsCheckerboard() const
{
    return m_model->outputKeepsAlpha() && !m_model->comparing();
}

std::optional<QRectF> PhotoPreview::targetRect(const QString& name) const
{
    // "picture" is the only name known here; any other name gives nothing.
    if (name == QLatin1String("picture"))
        return QRectF(pictureRect());
    return std::nullopt;
}

void PhotoPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath back;
    back.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(back, QColor(0, 0, 0, 15));
    const QRect target = pictureRect();
    // The transform is applied only during motion, so the checkerboard and the picture turn
    // together.
    if (!atRest()) {
        // Mirrored about the centre first, then turned about it.
        const QPointF centre = QRectF(target).center();
        painter.translate(centre);
        painter.rotate(m_spin);
        painter.scale(m_mirror.width(), m_mirror.height());
        painter.translate(-centre);
    }
    // The tile size of 8 is passed to Checkerboard.
    if (showsCheckerboard())
        Checkerboard(8).paint(painter, target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture());
}

} // namespace qv
