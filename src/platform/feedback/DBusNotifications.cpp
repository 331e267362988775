/*
 * Posts desktop notifications through the freedesktop notification service on a D-Bus connection,
 * and hands clicks on their buttons back with the payload each was posted with. The first posts
 * are queued while askServer puts two asynchronous questions to the server. Once both are
 * answered, the queue is posted again with the answers known. send files each payload under the id
 * the server returns; onActionInvoked looks clicks up there, and onNotificationClosed drops the
 * entry.
 */
#include "platform/feedback/DBusNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

#include <utility>

namespace qv {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

DBusNotifications::DBusNotifications(const QDBusConnection& bus, QObject* parent)
    : DesktopNotifications(parent)
    , m_bus(bus)
{
    // Both server signals are connected by name through the SLOT macro, so the private slots must
    // keep the signatures (uint, QString) and (uint, uint).
    m_bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

DesktopNotifications& DesktopNotifications::system()
{
    static DBusNotifications* notifications = new DBusNotifications(QDBusConnection::sessionBus());
    return *notifications;
}

void DBusNotifications::post(const Notification& notification)
{
    // Either answer still missing means the questions are out or not yet asked, so the
    // notification waits and is posted again from askServer's reply handler.
    if (!m_bodyMarkup || !m_oneLineBodies) {
        m_waiting.append(notification);
        askServer();
        return;
    }
    send(notification);
    if (!*m_oneLineBodies)
        return;
    // The first note leads the body's one line; each further one leads a body of its own.
    for (const QString& note : notification.notes.mid(1)) {
        Notification more = notification;
        more.body = note;
        more.notes.clear();
        send(more);
    }
}

void DBusNotifications::askServer()
{
    if (m_asking > 0)
        return;
    // One count per question below; whichever reply comes second replays the queue.
    m_asking = 2;
    const auto ask = [this](const QString& method, auto answered) {
        const QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, answered](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            // The watcher is itself the QDBusPendingCall that answered reads. Its answer is stored
            // before the count goes down, so at zero both optionals hold a value, and a failed
            // call still stores false.
            answered(*finished);
            if (--m_asking > 0)
                return;
            // The queue is emptied before the replay, so each post now sends at once instead of
            // queuing again.
            const QList<Notification> waiting = std::exchange(m_waiting, {});
            for (const Notification& notification : waiting)
                post(notification);
        });
    };
    ask(QStringLiteral("GetCapabilities"), [this](const QDBusPendingCall& call) {
        const QDBusPendingReply<QStringList> reply = call;
        m_bodyMarkup = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
    });
    ask(QStringLiteral("GetServerInformation"), [this](const QDBusPendingCall& call) {
        const QDBusPendingReply<QString, QString, QString, QString> reply = call;
        // A server that does not say is taken to show whole bodies, as most do.
        m_oneLineBodies = !reply.isError() && reply.argumentAt<0>() == QLatin1String("gnome-shell");
    });
}

void DBusNotifications::send(const Notification& notification)
{
    QStringList actions;
    for (const Action& action : notification.actions)
        actions << action.key << action.label;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quorvenda"));
    if (!notification.category.isEmpty())
        hints.insert(QStringLiteral("category"), notification.category);

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // GNOME Shell shows the desktop entry's icon only for an installed entry; an icon named
    // here shows everywhere.
    // A server that reads markup would take "R&D <2024>" in a sheet's or a file's name for
    // tags and drop it.
    const QString body = *m_bodyMarkup ? notification.body.toHtmlEscaped() : notification.body;
    // These are the Notify arguments in the specification's order: application name, replaces id 0
    // so that each call makes a new notification, icon, summary, body, actions as flat key and
    // label pairs, hints, and -1 to leave the timeout to the server.
    call << QStringLiteral("Quorvenda") << uint(0) << appIcon() << notification.summary << body
         << actions << hints << int(-1);

    const QVariant payload = notification.payload;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, payload](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    Q_EMIT failed(reply.error().message());
                    return;
                }
                // onActionInvoked knows an id only from here on; a click on that id before this is
                // passed over.
                m_payloads.insert(reply.value(), payload);
                Q_EMIT posted(reply.value());
            });
}

void DBusNotifications::onActionInvoked(uint id, const QString& action)
{
    // Other programs' notifications share the signal.
    const auto it = m_payloads.constFind(id);
    if (it == m_payloads.constEnd())
        return;
    Q_EMIT actionInvoked(action, it.value());
}

void DBusNotifications::onNotificationClosed(uint id, uint)
{
    // Every close, whatever its reason, removes the id, so m_payloads and openIds hold only open
    // notifications; ids of other programs' notifications are not found and change nothing.
    m_payloads.remove(id);
}

} // namespace qv
