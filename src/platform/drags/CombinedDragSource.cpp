/*
 * Merges several DragEventSource back ends into one, letting the back end that saw the current
 * primary-button press speak for the drag until its release. The constructor wires each source:
 * press and release set and clear m_active, the drag signals pass only from the active source, and
 * hearsKeysChanged passes from any. start records which sources started, and the queries ask the
 * active source, or else the first started one. Notices about the application's own drags and the
 * catchers go to every source.
 */
#include "platform/drags/CombinedDragSource.h"

namespace qv {

CombinedDragSource::CombinedDragSource(std::vector<std::unique_ptr<DragEventSource>> sources,
                                       QObject* parent)
    : DragEventSource(parent)
    , m_sources(std::move(sources))
    , m_started(m_sources.size(), false)
{
    for (int i = 0; i < int(m_sources.size()); ++i) {
        DragEventSource* s = m_sources[size_t(i)].get();
        connect(s, &DragEventSource::primaryButtonPressed, this, [this, i] {
            // A press from another source while one is active is dropped; the active source's
            // repeated press is passed on again.
            if (m_active != -1 && m_active != i)
                return;
            m_active = i;
            Q_EMIT primaryButtonPressed();
        });
        connect(s, &DragEventSource::primaryButtonReleased, this, [this, i] {
            // Only the active source's release ends the drag.
            if (m_active != i)
                return;
            m_active = -1;
            Q_EMIT primaryButtonReleased();
        });
        // relay wraps a signal member in a lambda that re-emits it with the same arguments only
        // while source i is active.
        const auto relay = [this, i](auto signal) {
            return [this, i, signal](auto... args) {
                if (m_active == i)
                    (this->*signal)(args...);
            };
        };
        connect(s, &DragEventSource::dragSelectionChanged, this, relay(&DragEventSource::dragSelectionChanged));
        connect(s, &DragEventSource::dragOfferRead, this, relay(&DragEventSource::dragOfferRead));
        connect(s, &DragEventSource::modifiersChanged, this, relay(&DragEventSource::modifiersChanged));
        connect(s, &DragEventSource::keyPressed, this, relay(&DragEventSource::keyPressed));
        connect(s, &DragEventSource::dwellElapsed, this, relay(&DragEventSource::dwellElapsed));
        connect(s, &DragEventSource::hearsKeysChanged, this, &DragEventSource::hearsKeysChanged);
    }
}

CombinedDragSource::~CombinedDragSource() = default;

bool CombinedDragSource::start(QString* whyNot)
{
    QStringList reasons;
    bool any = false;
    for (size_t i = 0; i < m_sources.size(); ++i) {
        QString why;
        m_started[i] = m_sources[i]->start(&why);
        any = any || m_started[i];
        if (!m_started[i] && !why.isEmpty())
            reasons << why;
    }
    if (!any)
        *whyNot = reasons.join(QStringLiteral("; "));
    return any;
}

DragEventSource* CombinedDragSource::speaker() const
{
    // With no active source and none started, including before start, this is null, and the
    // callers fall back to false, 0, a null point or an empty dragOfferRead.
    if (m_active >= 0)
        return m_sources[size_t(m_active)].get();
    for (size_t i = 0; i < m_sources.size(); ++i) {
        if (m_started[i])
            return m_sources[i].get();
    }
    return nullptr;
}

bool CombinedDragSource::isPrimaryButtonDown()
{
    DragEventSource* s = speaker();
    return s && s->isPrimaryButtonDown();
}

quint32 CombinedDragSource::currentModifiers()
{
    DragEventSource* s = speaker();
    return s ? s->currentModifiers() : 0;
}

QPoint CombinedDragSource::pointerPosition()
{
    DragEventSource* s = speaker();
    return s ? s->pointerPosition() : QPoint();
}

void CombinedDragSource::readDragOffer()
{
    if (DragEventSource* s = speaker())
        s->readDragOffer();
    else
        Q_EMIT dragOfferRead({});
}

void CombinedDragSource::nudgePointer()
{
    if (DragEventSource* s = speaker())
        s->nudgePointer();
}

void CombinedDragSource::ownDragBeginning()
{
    for (const std::unique_ptr<DragEventSource>& source : m_sources)
        source->ownDragBeginning();
}

void CombinedDragSource::ownDragEnded()
{
    for (const std::unique_ptr<DragEventSource>& source : m_sources)
        source->ownDragEnded();
    // The back end that saw the press may never see the release (XWayland, once the compositor
    // carried the drag on): it no longer speaks for a drag, and the next one that arrives
    // elsewhere (on a strip) is heard.
    if (m_active < 0)
        return;
    // Clearing m_active lets any source's next press be heard, and the release signal ends the
    // drag for listeners.
    m_active = -1;
    Q_EMIT primaryButtonReleased();
}

bool CombinedDragSource::hearsKeysDuringDrags() const
{
    // True only when every started source hears keys during drags; with no source started it is
    // true.
    for (size_t i = 0; i < m_sources.size(); ++i) {
        if (m_started[i] && !m_sources[i]->hearsKeysDuringDrags())
            return false;
    }
    return true;
}

void CombinedDragSource::setCatchersShown(bool shown)
{
    for (const std::unique_ptr<DragEventSource>& source : m_sources)
        source->setCatchersShown(shown);
}

} // namespace qv
