/*
 * Tests DBusNotifications against notification servers running in-process on a private bus.
 * FakeNotificationServer records the arguments of each Notify and answers with ids 101, 102 and so
 * on. It answers GetServerInformation only when a name is set. MarkupServer adds a GetCapabilities
 * reply. Recorder gathers the client's posted, failed and actionInvoked signals in arrival order.
 * The tests check the Notify argument layout, click routing by id until NotificationClosed,
 * failure without a server, and body escaping by capability. They also check splitting notes into
 * extra notifications for a server whose name marks it as showing one line.
 */
#include "platform/feedback/DBusNotifications.h"

#include "support/WaitFor.h"
#include "support/PrivateBusTest.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>

using namespace qv;
using qv::test::waitFor;

namespace {

// A notification server of our own on a private bus, so tests never reach the desktop's.
class FakeNotificationServer : public QDBusVirtualObject {
public:
    QList<QVariantList> calls; // the arguments of each Notify
    QString name;              // what GetServerInformation answers; nothing answers no such method
    // Counts every GetServerInformation call, answered or not, so tests can check the client asks
    // only once.
    int asked = 0;

    // No introspection data is offered; messages are dispatched only by member name in
    // handleMessage.
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // With an empty name the call is counted but left unhandled, modelling a server that does
        // not say what it is.
        if (message.member() == QLatin1String("GetServerInformation") && !name.isEmpty()) {
            ++asked;
            connection.send(message.createReply(
                {name, QStringLiteral("Vendor"), QStringLiteral("1.0"), QStringLiteral("1.2")}));
            return true;
        }
        if (message.member() == QLatin1String("GetServerInformation"))
            ++asked;
        if (message.member() != QLatin1String("Notify"))
            return false;
        calls.append(message.arguments());
        // The id is 100 plus the number of calls so far: the first Notify gets 101, the second
        // 102, so every notification has a distinct id.
        connection.send(message.createReply(QVariant::fromValue(uint(100 + calls.size()))));
        return true;
    }
};

// Tests get named connections from PrivateBusTest's connection(name), one name per party.
class NotificationBus : public test::PrivateBusTest {};

struct Recorder {
    explicit Recorder(DBusNotifications& notifications)
    {
        QObject::connect(&notifications, &DesktopNotifications::posted, [this](uint id) { posted.append(id); });
        QObject::connect(&notifications, &DesktopNotifications::failed,
                         [this](const QString& message) { failures.append(message); });
        QObject::connect(&notifications, &DesktopNotifications::actionInvoked,
                         [this](const QString& action, const QVariant& payload) {
                             clicks.append({action, payload});
                         });
    }
    QList<uint> posted;
    QStringList failures;
    QList<std::pair<QString, QVariant>> clicks;
};

} // namespace

TEST_F(NotificationBus, PostsAndHandsBackThePayloadOfAClickUntilTheNotificationCloses)
{
    QDBusConnection server = connection(QStringLiteral("fake-server"));
    FakeNotificationServer fake;
    ASSERT_TRUE(server.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &fake));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));

    // The client uses its own connection, separate from the server's, so every call really crosses
    // the bus.
    DBusNotifications notifications(connection(QStringLiteral("client")));
    Recorder recorder(notifications);

    DesktopNotifications::Notification first;
    first.summary = QStringLiteral("Saved 2 files");
    first.body = QStringLiteral("Converting to ZIP finished in 13 s");
    first.actions = {{QStringLiteral("default"), QStringLiteral("Open")}, {QStringLiteral("reveal"), QStringLiteral("Show")}};
    first.category = QStringLiteral("transfer.complete");
    first.payload = QStringList{QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b")};
    // post is asynchronous: posted carries the server's id only after the reply arrives, hence the
    // wait.
    notifications.post(first);
    ASSERT_TRUE(waitFor([&] { return recorder.posted.size() == 1; }));
    ASSERT_EQ(fake.calls.size(), 1);
    const QVariantList args = fake.calls[0];
    // Notify's eight arguments, in order: application name, id to replace, icon, summary, body,
    // actions as a flat key/label list, hints, timeout.
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[0].toString(), QStringLiteral("Quorvenda"));
    EXPECT_EQ(args[1].toUInt(), 0u) << "replaces nothing";
    EXPECT_EQ(args[2].toString(), QStringLiteral("quorvenda"));
    EXPECT_EQ(args[3].toString(), first.summary);
    EXPECT_EQ(args[4].toString(), first.body);
    EXPECT_EQ(args[5].toStringList(), (QStringList{QStringLiteral("default"), QStringLiteral("Open"),
                                                   QStringLiteral("reveal"), QStringLiteral("Show")}));
    // Hints arrive as a D-Bus dictionary argument and need qdbus_cast to become a map.
    const QVariantMap hints = qdbus_cast<QVariantMap>(args[6]);
    EXPECT_EQ(hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("quorvenda"));
    EXPECT_EQ(hints.value(QStringLiteral("category")).toString(), QStringLiteral("transfer.complete"));
    EXPECT_EQ(args[7].toInt(), -1);

    DesktopNotifications::Notification second = first;
    // An empty category must drop the hint entirely rather than send an empty string.
    second.category.clear();
    second.payload = QStringList{QStringLiteral("/tmp/c")};
    notifications.post(second);
    ASSERT_TRUE(waitFor([&] { return recorder.posted.size() == 2; }));
    EXPECT_FALSE(qdbus_cast<QVariantMap>(fake.calls[1][6]).contains(QStringLiteral("category")));
    const uint firstId = recorder.posted[0];
    const uint secondId = recorder.posted[1];
    EXPECT_NE(firstId, secondId);
    // Both ids stay open until the server reports them closed.
    EXPECT_EQ(notifications.openIds().size(), 2);

    auto signal = [&](const char* member, const QVariantList& args) {
        QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                          QStringLiteral("org.freedesktop.Notifications"),
                                                          QString::fromLatin1(member));
        message.setArguments(args);
        server.send(message);
    };
    // Signals from one sender arrive in order: a later click that counts shows the ones before
    // it were passed over.
    signal("ActionInvoked", {QVariant::fromValue(uint(7)), QStringLiteral("default")});
    // Id 7 was never posted, so its click is ignored. Because the reveal click is seen after it,
    // the earlier one was processed and dropped.
    signal("ActionInvoked", {QVariant::fromValue(firstId), QStringLiteral("reveal")});
    ASSERT_TRUE(waitFor([&] { return recorder.clicks.size() == 1; }));
    EXPECT_EQ(recorder.clicks[0].first, QStringLiteral("reveal"));
    EXPECT_EQ(recorder.clicks[0].second.toStringList(), first.payload.toStringList());

    // After the first id is reported closed, its later click yields nothing, while the second id's
    // click still hands back the second payload.
    signal("NotificationClosed", {QVariant::fromValue(firstId), QVariant::fromValue(uint(2))});
    signal("ActionInvoked", {QVariant::fromValue(firstId), QStringLiteral("default")});
    signal("ActionInvoked", {QVariant::fromValue(secondId), QStringLiteral("default")});
    // Waits for at least two clicks, then requires exactly two: the closed id's click was sent
    // before the second id's, so it would already show here.
    ASSERT_TRUE(waitFor([&] { return recorder.clicks.size() >= 2; }));
    ASSERT_EQ(recorder.clicks.size(), 2);
    EXPECT_EQ(recorder.clicks[1].first, QStringLiteral("default"));
    EXPECT_EQ(recorder.clicks[1].second.toStringList(), second.payload.toStringList());
    EXPECT_EQ(notifications.openIds(), QList<uint>{secondId});
    EXPECT_TRUE(recorder.failures.isEmpty());
}

TEST_F(NotificationBus, WithoutANotificationServerPostingFails)
{
    // No server is registered on this bus, so the Notify call fails and the failed signal must
    // carry a non-empty message.
    DBusNotifications notifications(connection(QStringLiteral("client")));
    Recorder recorder(notifications);
    DesktopNotifications::Notification notification;
    notification.summary = QStringLiteral("Saved a.pdf");
    notification.payload = QStringList{QStringLiteral("/tmp/a.pdf")};
    notifications.post(notification);
    ASSERT_TRUE(waitFor([&] { return !recorder.failures.isEmpty(); }));
    EXPECT_FALSE(recorder.failures[0].isEmpty());
    EXPECT_TRUE(recorder.posted.isEmpty());
    EXPECT_TRUE(notifications.openIds().isEmpty());
}

namespace {

class MarkupServer : public FakeNotificationServer {
public:
    QStringList capabilities;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // The reply is the configured list; "body-markup" in it is what tells the client the
        // server reads markup.
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QVariant(capabilities)));
            return true;
        }
        return FakeNotificationServer::handleMessage(message, connection);
    }
};

} // namespace

TEST_F(NotificationBus, ABodyIsEscapedOnlyForAServerThatReadsMarkup)
{
    // The body holds '&', '<' and '>' so escaping is visible. The summary also holds '&', which
    // must reach the server raw.
    const QString body = QStringLiteral("Only the first of 3 sheets was converted: “R&D <2024>” of Costs & Sales.xlsx");
    for (const bool markup : {true, false}) {
        // Each pass uses its own server and client connection names. The service is unregistered
        // at the end so the next pass can register it again.
        QDBusConnection server = connection(markup ? QStringLiteral("markup") : QStringLiteral("plain"));
        MarkupServer fake;
        fake.capabilities = markup ? QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}
                                   : QStringList{QStringLiteral("body")};
        ASSERT_TRUE(server.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &fake));
        ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));

        DBusNotifications notifications(connection(markup ? QStringLiteral("client1") : QStringLiteral("client2")));
        Recorder recorder(notifications);
        DesktopNotifications::Notification notification;
        notification.summary = QStringLiteral("Saved R&D.csv");
        notification.body = body;
        // Two posts in a row must both follow the server's capability.
        notifications.post(notification);
        notifications.post(notification);
        ASSERT_TRUE(waitFor([&] { return recorder.posted.size() == 2; }));
        for (const QVariantList& args : fake.calls) {
            EXPECT_EQ(args[3].toString(), notification.summary) << "a summary is never markup";
            EXPECT_EQ(args[4].toString(), markup ? body.toHtmlEscaped() : body);
        }
        server.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        server.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }
}

// GNOME Shell shows one line of a body, in its banner and its list: each note after the first
// comes in a notification of its own, whose click hands back the same payload. Servers that show
// whole bodies get one notification. The server is asked once, before the first.
TEST_F(NotificationBus, WhereTheServerShowsOneLineEachNoteLeadsANotificationOfItsOwn)
{
    QDBusConnection server = connection(QStringLiteral("fake-server"));
    FakeNotificationServer fake;
    ASSERT_TRUE(server.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &fake));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));

    DesktopNotifications::Notification two;
    two.summary = QStringLiteral("Saved Budget.csv");
    two.notes = {QStringLiteral("Only the first of 2 sheets was converted: \u201CSheet1\u201D"),
                 QStringLiteral("1 cell holds an error instead of a value (#DIV/0!)")};
    two.body = two.notes.join(QLatin1Char('\n')) + QStringLiteral("\nConverting to CSV finished in 14 s");
    two.actions = {{QStringLiteral("default"), QStringLiteral("Show in Folder")}};
    two.category = QStringLiteral("transfer.complete");
    two.payload = QStringList{QStringLiteral("/tmp/Budget.csv")};
    DesktopNotifications::Notification one = two;
    // one keeps only the first note, while two has both.
    one.notes = one.notes.mid(0, 1);

    {
        // A named server that is not the one-line kind: every post becomes a single notification.
        fake.name = QStringLiteral("dunst");
        DBusNotifications notifications(connection(QStringLiteral("client")));
        Recorder recorder(notifications);
        notifications.post(one);
        ASSERT_TRUE(waitFor([&] { return recorder.posted.size() == 1; }));
        // Asked for the first post and not again for the second.
        EXPECT_EQ(fake.asked, 1);
        notifications.post(two);
        ASSERT_TRUE(waitFor([&] { return recorder.posted.size() == 2; }));
        EXPECT_EQ(fake.asked, 1);
        // The answer is cached as false (whole bodies shown), so two's second note goes in the
        // full body of one notification.
        EXPECT_EQ(notifications.showsOneLineOfBody(), std::optional<bool>(false));
        ASSERT_EQ(fake.calls.size(), 2);
        EXPECT_EQ(fake.calls[1][4].toString(), two.body);
    }

    fake.calls.clear();
    fake.asked = 0;
    fake.name = QStringLiteral("gnome-shell");
    // A new client instance asks the server again, since the answer is kept per instance.
    DBusNotifications notifications(connection(QStringLiteral("second-client")));
    Recorder recorder(notifications);
    notifications.post(two);
    // For this server one post with two notes gives 1 + (2 − 1) = 2 notifications. The first
    // carries the full body; the second carries the second note as its body.
    ASSERT_TRUE(waitFor([&] { return recorder.posted.size() == 2; }));
    EXPECT_EQ(fake.asked, 1);
    ASSERT_EQ(fake.calls.size(), 2);
    EXPECT_EQ(fake.calls[0][3].toString(), two.summary);
    EXPECT_EQ(fake.calls[0][4].toString(), two.body);
    EXPECT_EQ(fake.calls[1][3].toString(), two.summary);
    EXPECT_EQ(fake.calls[1][4].toString(), two.notes[1]);
    // The extra notification repeats the actions and category, so it behaves like the first.
    EXPECT_EQ(fake.calls[1][5].toStringList(), fake.calls[0][5].toStringList());
    EXPECT_EQ(qdbus_cast<QVariantMap>(fake.calls[1][6]).value(QStringLiteral("category")).toString(), two.category);

    QDBusMessage click = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                    QStringLiteral("org.freedesktop.Notifications"),
                                                    QStringLiteral("ActionInvoked"));
    // Clicking the extra notification, posted[1], must hand back the same payload as the main one.
    click.setArguments({QVariant::fromValue(recorder.posted[1]), QStringLiteral("default")});
    server.send(click);
    ASSERT_TRUE(waitFor([&] { return recorder.clicks.size() == 1; }));
    EXPECT_EQ(recorder.clicks[0].second.toStringList(), two.payload.toStringList());

    // Asked once: a later one goes at once.
    notifications.post(two);
    // A second post again yields two notifications, four in all, without asking the server again.
    ASSERT_TRUE(waitFor([&] { return recorder.posted.size() == 4; }));
    EXPECT_EQ(fake.asked, 1);
    EXPECT_TRUE(recorder.failures.isEmpty());
}

// A server that does not say what it is shows whole bodies, as most do: one notification.
TEST_F(NotificationBus, AServerThatDoesNotSayWhatItIsGetsOneNotification)
{
    QDBusConnection server = connection(QStringLiteral("fake-server"));
    FakeNotificationServer fake;
    ASSERT_TRUE(server.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &fake));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
    // fake.name is empty here, so GetServerInformation goes unanswered.
    DBusNotifications notifications(connection(QStringLiteral("client")));
    Recorder recorder(notifications);
    DesktopNotifications::Notification two;
    two.summary = QStringLiteral("Saved Budget.csv");
    two.notes = {QStringLiteral("a left out"), QStringLiteral("b left out")};
    two.body = two.notes.join(QLatin1Char('\n'));
    notifications.post(two);
    ASSERT_TRUE(waitFor([&] { return recorder.posted.size() == 1; }));
    EXPECT_EQ(fake.asked, 1);
    EXPECT_EQ(notifications.showsOneLineOfBody(), std::optional<bool>(false));
    // A predicate that never holds makes this a 300 ms wait, giving a late second Notify time to
    // arrive before the count is checked.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(fake.calls.size(), 1);
}
