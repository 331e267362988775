/*
 * Runs the onboarding practice box: a tile with a sample photo to drag, a sentence on how to open
 * the Convert wheel, and a link that reveals the photo's folder. The gesture (tap a key, rest, or
 * rest until the next log-in) comes from an injected service. It is read again on each show and
 * whenever the watcher's key hearing changes, and it picks the sentence and whether the rest timer
 * runs. The photo is found or made and then thumbnailed on a background thread, with results
 * handed back on the main thread through photoFound. During a drag the box tells the DragWatcher
 * that the drag began, passes on rests and held modifiers while over the box, and reports the end
 * once exec returns.
 */
#include "app/welcome/PracticeArea.h"

#include "app/welcome/PracticePhoto.h"
#include "app/welcome/PracticeTile.h"
#include "engines/image/resample/ImageThumbnail.h"
#include "model/Log.h"
#include "model/settings/ModifierGlyph.h"
#include "model/settings/SettingsKeys.h"
#include "model/settings/SettingsReaders.h"
#include "platform/desktop/DesktopSession.h"
#include "platform/desktop/Workspace.h"
#include "platform/drags/DesktopDragSource.h"
#include "platform/drags/ModifierFlags.h"
#include "platform/processes/ThreadCall.h"
#include "platform/settings/SettingsStore.h"
#include "platform/wayland/DragStrip.h"
#include "wheel/DragWatcher.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace {

// Twice the tile, for sharp thumbnails on doubled screens.
constexpr QSize thumbnailBox(2 * PracticeTile::tileWidth, 2 * PracticeTile::tileHeight);

// Scales whichever size the font has: point-sized fonts stay in points, and pixel-sized ones
// (pointSizeF −1) stay in pixels, rounded. A factor of 0.93 on 12 pt gives 11.16 pt.
QFont scaledFont(const QFont& base, double factor, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(qRound(font.pixelSize() * factor));
    font.setWeight(weight);
    return font;
}

// Window text at 62% opacity, used for secondary lines.
QColor secondaryText(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.62f);
    return color;
}

} // namespace

PracticeArea::Services PracticeArea::defaultServices()
{
    // The last value says whether keys in the box's own drag reach only our windows; startDrag
    // uses it to decide whether to install its key filter.
    Services services{&SettingsStore::shared(), &DragWatcher::shared(), &Workspace::system(),
                      PracticePhoto::defaultFolder(), [] { return sessionGesture(DragWatcher::shared()); },
                      ownDragKeysReachOnlyOurWindows()};
    return services;
}

PracticeArea::Gesture PracticeArea::sessionGesture(const DragWatcher& watcher)
{
    // Three outcomes: rest where desktop drags hear no keys, restUntilLogIn on a Wayland GNOME
    // Shell session while the watcher hears no keys during drags, and tap in every other case.
    if (!desktopDragsHearKeys())
        return Gesture::rest;
    // GNOME before its extension runs hears keys in X11 programs' drags alone, and not in the
    // practice's own drag, which the Shell carries on.
    if (DesktopSession::isWayland() && DesktopSession::isGnomeShell() && !watcher.hearsKeysDuringDrags())
        return Gesture::restUntilLogIn;
    return Gesture::tap;
}

PracticeArea::PracticeArea(Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    // Without a gesture service, m_gesture keeps its initial value.
    if (m_services.gesture)
        m_gesture = m_services.gesture();
    setAcceptDrops(true);
    // Fires once per rest; restartRest starts it again after each move past the drag distance.
    m_rest.setSingleShot(true);
    connect(&m_rest, &QTimer::timeout, this, [this] {
        // Keeps later moves from starting the timer again until the drag enters the box anew, so
        // one rest opens the wheel only once.
        m_restedHere = true;
        if (m_services.watcher)
            m_services.watcher->ownDragRested();
    });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(16);

    m_tile = new PracticeTile(this);
    m_tile->setAccent(currentAccentColor(*m_services.store));
    connect(m_tile, &PracticeTile::dragStarted, this, &PracticeArea::startDrag);
    row->addWidget(m_tile, 0, Qt::AlignVCenter);

    auto* instructions = new QVBoxLayout;
    instructions->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Try it here"), this);
    title->setFont(scaledFont(font(), 1.0, QFont::Bold));
    instructions->addWidget(title);

    m_sentence = new QLabel(this);
    m_sentence->setWordWrap(true);
    m_sentence->setFont(scaledFont(font(), 0.93));
    QPalette secondary = m_sentence->palette();
    secondary.setColor(QPalette::WindowText, secondaryText(palette()));
    m_sentence->setPalette(secondary);
    instructions->addWidget(m_sentence);

    auto* reveal = new QPushButton(QStringLiteral("Show Practice Folder"), this);
    reveal->setFlat(true);
    reveal->setCursor(Qt::PointingHandCursor);
    reveal->setFont(scaledFont(font(), 0.93));
    reveal->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: %1; }")
                              .arg(palette().color(QPalette::Link).name()));
    connect(reveal, &QPushButton::clicked, this, &PracticeArea::showPracticeFolder);
    instructions->addWidget(reveal, 0, Qt::AlignLeft);
    row->addLayout(instructions, 1);

    updateSentence();
    connect(m_services.store, &SettingsStore::changed, this, [this](const QString& key) {
        // The sentence depends on the Convert key, the rest edge and the rest time; a change of
        // accent only repaints the dashed border.
        if (key == SettingsKey::triggerConvert || key == SettingsKey::dragStripEdge
            || key == SettingsKey::dragStripDwell)
            updateSentence();
        else if (key == SettingsKey::accentColor)
            update();
    });
    // When the watcher's key hearing changes, followGesture checks the gesture again.
    if (m_services.watcher)
        connect(m_services.watcher, &DragWatcher::hearsKeysDuringDragsChanged, this, &PracticeArea::followGesture);

    // Looking for the photo, and painting it when missing, takes up to a second.
    const QString folder = m_services.folder;
    // The QPointer lets the main-thread reply drop its result if the box was destroyed while the
    // background work ran.
    QPointer<PracticeArea> self(this);
    runInBackground([folder, self] {
        // With no sample there is no thumbnail, but photoFound still runs with both empty, so
        // ready is emitted either way.
        std::optional<QString> sample = PracticePhoto::make(folder);
        std::optional<QImage> thumbnail;
        if (sample)
            thumbnail = imageThumbnail(*sample, thumbnailBox);
        postToMainThread([self, sample, thumbnail] {
            if (self)
                self->photoFound(sample, thumbnail);
        });
    });
}

QString PracticeArea::sentenceFor(const std::optional<QString>& convertTrigger,
                                  const std::optional<QString>& restEdge, bool restsOff, bool keysAfterLogIn)
{
    // Cases are tried in order: log-in pending with an edge, an edge with rests off, an edge
    // alone, and then the tap sentence. A set restEdge, even an empty one, is what marks a rest
    // gesture. The first case calls itself without the log-in flag and adds the note after that
    // result.
    if (keysAfterLogIn && restEdge) {
        const std::optional<ModifierChoice> choice =
            enumFromString<ModifierChoice>(convertTrigger.value_or(QString()));
        // A missing or unreadable trigger is read as Shift; an empty glyph leaves out the log-in
        // note.
        const QString key = modifierGlyph(choice.value_or(ModifierChoice::shift));
        const QString tap = key.isEmpty() ? QString()
                                          : QStringLiteral(" Once you log out and in, Quorvenda's GNOME Shell extension "
                                                           "runs (gnome-extensions enable quorvenda@quorvenda.org turns "
                                                           "it on) and a tap of ")
                                                + key + QStringLiteral(" while dragging opens the wheel instead.");
        return sentenceFor(convertTrigger, restEdge, restsOff) + tap;
    }
    if (restEdge && restsOff) {
        return QStringLiteral("This desktop hides the keys during a drag: set a time for \"Open the first wheel "
                              "after resting\" in Settings, General, to open the wheel by resting.");
    }
    if (restEdge) {
        // An edge name DragStrip knows is quoted as given; any other value, the empty string
        // included, sends the user to choose an edge.
        const QString elsewhere = DragStrip::edgeNamed(*restEdge)
            ? QStringLiteral("With other files, rest at the ") + *restEdge + QStringLiteral(" edge of the screen.")
            : QStringLiteral("For other files, choose a screen edge to rest on in Settings, General.");
        return QStringLiteral("Drag the photo and hold it still in this box until the Convert wheel opens, then "
                              "drop it on PNG. ")
               + elsewhere + QStringLiteral(" The copy appears next to the sample.");
    }
    const std::optional<ModifierChoice> choice =
        enumFromString<ModifierChoice>(convertTrigger.value_or(QString()));
    const QString key = modifierGlyph(choice.value_or(ModifierChoice::shift));
    return QStringLiteral("Drag the photo, tap ") + key
           + QStringLiteral(" while dragging, and drop it on PNG. The copy appears next to the sample.");
}

QString PracticeArea::sentence() const
{
    return m_sentence->text();
}

void PracticeArea::updateSentence()
{
    std::optional<QString> restEdge;
    // A rest gesture always passes an edge, empty when unset, so sentenceFor takes a rest branch.
    if (m_gesture != Gesture::tap)
        restEdge = m_services.store->stringValue(SettingsKey::dragStripEdge).value_or(QString());
    m_sentence->setText(sentenceFor(m_services.store->stringValue(SettingsKey::triggerConvert), restEdge,
                                    restMs() == 0, m_gesture == Gesture::restUntilLogIn));
    qCDebug(appLog, "Practice sentence: %s", qUtf8Printable(m_sentence->text()));
}

void PracticeArea::followGesture()
{
    // Returns when there is no service or the gesture is unchanged, so gestureChanged is emitted
    // only on a real change.
    if (!m_services.gesture)
        return;
    const Gesture now = m_services.gesture();
    if (now == m_gesture)
        return;
    m_gesture = now;
    // A rest under way no longer opens anything once keys do.
    if (m_gesture == Gesture::tap) {
        m_rest.stop();
        m_restFrom.reset();
    }
    updateSentence();
    Q_EMIT gestureChanged(m_gesture);
}

int PracticeArea::restMs() const
{
    const double seconds = m_services.store->doubleValue(SettingsKey::dragStripDwell);
    // Zero, negative, NaN and infinite times all mean rests are off; the negated form is what
    // catches NaN.
    if (!(seconds > 0) || !std::isfinite(seconds))
        return 0;
    // Capped at 10 s and rounded to milliseconds: 0.75 s gives 750 and 30 s gives 10000.
    return int(std::lround(std::min(seconds, 10.0) * 1000));
}

void PracticeArea::photoFound(std::optional<QString> sample, std::optional<QImage> thumbnail)
{
    m_sample = std::move(sample);
    m_tile->setThumbnail(std::move(thumbnail));
    // Tells showEvent that the search finished, so later shows reload the thumbnail.
    m_ready = true;
    if (isVisible())
        logPlace();
    Q_EMIT ready();
}

void PracticeArea::logPlace() const
{
    const QPoint at = m_tile->mapTo(window(), m_tile->rect().center());
    qCDebug(appLog, "Practice photo ready at %d,%d in its window", at.x(), at.y());
}

void PracticeArea::loadThumbnail()
{
    // Reloads only the thumbnail of the known sample, off the main thread; the sample is not
    // searched for again.
    if (!m_sample)
        return;
    const QString path = *m_sample;
    QPointer<PracticeArea> self(this);
    runInBackground([path, self] {
        std::optional<QImage> thumbnail = imageThumbnail(path, thumbnailBox);
        postToMainThread([self, thumbnail] {
            if (self)
                self->m_tile->setThumbnail(thumbnail);
        });
    });
}

void PracticeArea::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followGesture();
    m_tile->setAccent(currentAccentColor(*m_services.store));
    // The photo may have been deleted or replaced since the window was last shown.
    if (m_ready) {
        loadThumbnail();
        logPlace();
    }
}

QMimeData* PracticeArea::prepareDrag()
{
    // New mime data each time, owned by the QDrag. The watcher is told of the drag even when the
    // file is gone, but the URL goes into the data only when the file still exists.
    auto* data = new QMimeData;
    if (!m_sample)
        return data;
    const QUrl url = QUrl::fromLocalFile(*m_sample);
    // While paused the watcher ignores drags, so no wheel opens; the file still drags.
    if (!m_services.store->boolValue(SettingsKey::paused) && m_services.watcher) {
        m_services.watcher->stopWatching();
        m_services.watcher->beginFileDrag({url}, {});
    }
    if (QFileInfo::exists(*m_sample))
        data->setUrls({url});
    return data;
}

void PracticeArea::startDrag()
{
    auto* drag = new QDrag(this);
    drag->setMimeData(prepareDrag());
    if (m_tile->hasThumbnail())
        drag->setPixmap(m_tile->grab());
    // Gates the key filter, the rest handling and the deferred filter install, so it must be set
    // before exec starts its event loop.
    m_dragging = true;
    m_heldKeys.clear();
    // Qt's drag eats every key it sees while it runs; a filter installed once it runs sees them
    // first.
    if (m_services.tellsOwnKeys) {
        // The zero-delay timer runs inside exec's event loop, once the drag has started; the
        // m_dragging check skips the install if the drag has already ended.
        QTimer::singleShot(0, this, [this] {
            if (m_dragging)
                qApp->installEventFilter(this);
        });
    }
    // exec blocks in its own event loop until the drop or cancel, so everything after it runs once
    // the drag is over.
    drag->exec(Qt::CopyAction);
    // Where no back end sees the button come up (Wayland), the drag is over now.
    if (m_services.watcher)
        m_services.watcher->ownDragEnded();
    // Undoes all the drag set up; removing a filter that was never installed does no harm.
    m_dragging = false;
    qApp->removeEventFilter(this);
    m_rest.stop();
    m_restFrom.reset();
    m_heldKeys.clear();
}

void PracticeArea::restartRest(QPoint at)
{
    // Rests count only for a rest gesture, and only once per entry into the box.
    if (m_gesture == Gesture::tap || m_restedHere)
        return;
    // Jitter of less than the platform's drag distance from where the rest began leaves the timer
    // running; a larger move starts it over.
    if (m_restFrom && (at - *m_restFrom).manhattanLength() < QApplication::startDragDistance())
        return;
    m_restFrom = at;
    // With rests off (0 ms) the position is still recorded, but no timer runs.
    if (const int ms = restMs(); ms > 0)
        m_rest.start(ms);
}

void PracticeArea::dragEnterEvent(QDragEnterEvent* event)
{
    // Taking nothing: a drop here leaves the photo where it is.
    event->ignore();
    // Only the box's own drag counts; other drags pass straight through.
    if (!m_dragging || event->source() != this)
        return;
    // Entering the box anew allows one more rest.
    m_restedHere = false;
    m_restFrom.reset();
    restartRest(event->position().toPoint());
    // Keys let go while the drag was over another program's window were never heard.
    if (!m_heldKeys.isEmpty() && m_services.watcher) {
        m_heldKeys.clear();
        m_services.watcher->ownDragModifiersChanged(0);
    }
}

void PracticeArea::dragMoveEvent(QDragMoveEvent* event)
{
    event->ignore();
    if (m_dragging && event->source() == this)
        restartRest(event->position().toPoint());
}

void PracticeArea::dragLeaveEvent(QDragLeaveEvent*)
{
    // Leaving the box cancels any rest under way.
    m_rest.stop();
    m_restFrom.reset();
}

void PracticeArea::dropEvent(QDropEvent* event)
{
    event->ignore();
}

bool PracticeArea::eventFilter(QObject* watched, QEvent* event)
{
    // Tracks only modifier presses and releases during the box's own drag; auto-repeats are
    // skipped so a held key is not reported again.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && m_dragging
        && m_services.watcher) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (const std::optional<quint32> flag = modifierFlagOfKey(key->key()); flag && !key->isAutoRepeat()) {
            if (event->type() == QEvent::KeyPress)
                m_heldKeys.insert(key->key(), *flag);
            else
                m_heldKeys.remove(key->key());
            // The watcher gets the union of all held keys' flags, so releasing Shift while Control
            // is held still reports Control.
            quint32 flags = 0;
            for (const quint32 held : std::as_const(m_heldKeys))
                flags |= held;
            m_services.watcher->ownDragModifiersChanged(flags);
        }
    }
    // The event is never consumed here, so it still reaches its target after the filter.
    return QWidget::eventFilter(watched, event);
}

void PracticeArea::showPracticeFolder()
{
    if (m_sample && m_services.workspace)
        m_services.workspace->reveal({QUrl::fromLocalFile(*m_sample)});
}

void PracticeArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor accent = currentAccentColor(*m_services.store);
    accent.setAlphaF(0.5f);
    const double line = 1.5;
    QPen pen(accent, line);
    // Dash lengths count in line widths: 6 on, 4 off.
    pen.setDashPattern({6 / line, 4 / line});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Insetting by half the line width keeps the whole stroke inside the widget; a 1.5-wide pen
    // drawn on the edge would lose 0.75 outside it.
    const QRectF border = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    painter.drawRoundedRect(border, 14, 14);
}

} // namespace qv
