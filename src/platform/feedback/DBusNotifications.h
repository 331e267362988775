#pragma once

#include "platform/feedback/DesktopNotifications.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>

#include <optional>

namespace qv {

// The client of org.freedesktop.Notifications. A notification's payload is kept until the
// server says it closed. Before the first notification the server is asked whether it reads
// markup and what it is: GNOME Shell shows a banner's body, and a body in its list, on one line.
class DBusNotifications : public DesktopNotifications {
    Q_OBJECT
public:
    explicit DBusNotifications(const QDBusConnection& bus, QObject* parent = nullptr);

    void post(const Notification& notification) override;

    // Notifications shown and not yet closed, by the server's id.
    QList<uint> openIds() const { return m_payloads.keys(); }

    // The server shows only the first line of a body until it is opened; nothing before the
    // server was asked.
    std::optional<bool> showsOneLineOfBody() const { return m_oneLineBodies; }

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    void send(const Notification& notification);
    // Asks the server, once, whether it reads a body as markup and what it is.
    void askServer();

    QDBusConnection m_bus;
    QHash<uint, QVariant> m_payloads;
    // Whether the server reads the body as markup.
    std::optional<bool> m_bodyMarkup;
    std::optional<bool> m_oneLineBodies;
    int m_asking = 0; // questions not yet answered
    QList<Notification> m_waiting; // until the server answered both
};

} // namespace qv
