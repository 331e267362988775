/*
 * Turns a job that ended into a desktop notification and answers clicks on it. contentFor builds
 * the summary, body, loss notes and output paths. postJobFinished copies them into a
 * DesktopNotifications notification that carries the paths as its payload. When the user clicks
 * the body or the button, onActionInvoked gets that payload back, and revealPaths shows whichever
 * paths still exist.
 */
#include "jobs/Notifications.h"

#include "jobs/FailureTitle.h"
#include "jobs/Job.h"
#include "model/Clock.h"
#include "model/Log.h"
#include "platform/desktop/Workspace.h"
#include "platform/feedback/DesktopNotifications.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>

namespace qv {

Notifications::Notifications(DesktopNotifications& desktop, Workspace& workspace, const Clock& clock,
                             QObject* parent)
    : QObject(parent)
    , m_desktop(desktop)
    , m_workspace(workspace)
    , m_clock(clock)
{
    connect(&m_desktop, &DesktopNotifications::actionInvoked, this, &Notifications::onActionInvoked);
    connect(&m_desktop, &DesktopNotifications::failed, this, [](const QString& message) {
        // No notification service on this desktop: the log is all.
        qCCritical(jobsLog, "Notification failed: %s", qUtf8Printable(message));
    });
}

Notifications& Notifications::shared()
{
    // Made once on the heap over the system services and never deleted in the code shown.
    static Notifications* notifications =
        new Notifications(DesktopNotifications::system(), Workspace::system(), Clock::system());
    return *notifications;
}

QStringList Notifications::lossNotes(const Job& job)
{
    // Only the sheets phrase is anchored to the start of a message; the other phrases match
    // anywhere in it.
    static const QRegularExpression loss(
        QStringLiteral("^Only the first of \\d+ sheets|left out|left empty|instead of (?:a value|values)|"
                       "unreadable characters? replaced"));
    QStringList notes;
    for (const QString& message : job.messages()) {
        if (loss.match(message).hasMatch())
            notes.append(message);
    }
    return notes;
}

std::optional<Notifications::Content> Notifications::contentFor(const Job& job, const QDateTime& now)
{
    Content content;
    for (const QUrl& url : job.outputs())
        content.paths.append(url.toLocalFile());

    if (job.state() == Job::State::finished) {
        if (job.outputs().size() == 1)
            content.summary = QStringLiteral("Saved ") + QFileInfo(job.outputs().first().path()).fileName();
        else
            content.summary = QStringLiteral("Saved %1 files").arg(job.outputs().size());
        // A job with no finish time is timed up to the given now; for example, 2500 ms rounds to 3
        // s and 2499 ms rounds to 2 s.
        const QDateTime end = job.finishedAt().value_or(now);
        // std::round takes halves away from zero.
        const double seconds = std::round(job.startedAt().msecsTo(end) / 1000.0);
        content.body = job.title() + QStringLiteral(" finished in ")
                       + QString::number(static_cast<qint64>(seconds)) + QStringLiteral(" s");
        content.notes = lossNotes(job);
        // The loss notes lead the body, one per line, ahead of the timing line.
        if (!content.notes.isEmpty())
            content.body = content.notes.join(QLatin1Char('\n')) + QLatin1Char('\n') + content.body;
        return content;
    }
    if (job.state() == Job::State::failed) {
        content.summary = failureTitle(job.title());
        // A failed job with no failure record gets an empty body.
        content.body = job.failure() ? job.failure()->message : QString();
        return content;
    }
    return std::nullopt;
}

void Notifications::postJobFinished(const JobPtr& job)
{
    if (!job)
        return;
    const std::optional<Content> content = contentFor(*job, m_clock.now());
    if (!content)
        return;

    const QString showInFolder = QStringLiteral("Show in Folder");
    DesktopNotifications::Notification notification;
    notification.summary = content->summary;
    notification.body = content->body;
    notification.notes = content->notes;
    // Both action ids share one label, and onActionInvoked treats them the same.
    notification.actions = {{QStringLiteral("default"), showInFolder}, {QStringLiteral("reveal"), showInFolder}};
    notification.category = job->state() == Job::State::failed ? QStringLiteral("transfer.error")
                                                                : QStringLiteral("transfer.complete");
    // The paths travel as the payload, so a later click can reveal them without looking up the
    // job.
    notification.payload = content->paths;
    m_desktop.post(notification);
}

void Notifications::revealPaths(const QStringList& paths)
{
    QList<QUrl> existing;
    for (const QString& p : paths) {
        if (!p.isEmpty() && QFileInfo::exists(p))
            existing.append(QUrl::fromLocalFile(p));
    }
    if (!existing.isEmpty())
        m_workspace.reveal(existing);
}

void Notifications::onActionInvoked(const QString& action, const QVariant& payload)
{
    // The body and the button do the same.
    if (action != QLatin1String("default") && action != QLatin1String("reveal"))
        return;
    // Any payload that is not a string list is ignored.
    if (payload.typeId() != QMetaType::QStringList)
        return;
    const QStringList paths = payload.toStringList();
    // The reveal runs from the event loop after this handler returns, not inside the signal.
    QTimer::singleShot(0, this, [this, paths] { revealPaths(paths); });
}

} // namespace qv
