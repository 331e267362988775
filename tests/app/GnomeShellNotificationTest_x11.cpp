#include "jobs/Job.h"
#include "jobs/Notifications.h"
#include "platform/desktop/Workspace.h"
#include "platform/feedback/DBusNotifications.h"

#include "support/FakeClock.h"
#include "support/HeadlessGnomeShell.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <memory>
#include <optional>


using namespace qv;
using qv::test::waitFor;

namespace {

struct NoWorkspace : Workspace {
    bool open(const QUrl&) override { return true; }
    void reveal(const QList<QUrl>&) override {}
};

// The Shell's notification service beside a headless Shell, and our notifications posted to it.
class GnomeShellNotification : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* program : {"gnome-shell", "Xwayland", "dbus-daemon"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                GTEST_SKIP() << program << " is not installed";
        }
        const QString daemon = QStringLiteral("/usr/share/gnome-shell/org.gnome.Shell.Notifications");
        if (!QFile::exists(daemon) || QStandardPaths::findExecutable(QStringLiteral("gjs")).isEmpty())
            GTEST_SKIP() << "GNOME Shell's notification service is not installed";
        shell = std::make_unique<test::GnomeShell>(false);
        if (shell->skipped())
            GTEST_SKIP() << shell->output().toStdString();
        ASSERT_TRUE(shell->isRunning()) << shell->output().toStdString();
        ASSERT_TRUE(shell->startInput());

        const QDBusConnection bus = QDBusConnection::connectToBus(shell->bus, QStringLiteral("notification-test"));
        desktop = std::make_unique<DBusNotifications>(bus);
        notifications = std::make_unique<Notifications>(*desktop, workspace, clock);
        QObject::connect(desktop.get(), &DesktopNotifications::posted, [&](uint id) { posted.append(QString::number(id)); });
        QObject::connect(desktop.get(), &DesktopNotifications::failed, [&](const QString& why) { posted.append(why); });
        // The Shell's notification service, which the desktop's bus starts when a program first
        // posts and the tests' bus does not.
        service.setProcessEnvironment(shell->environment(QProcessEnvironment::systemEnvironment()));
        service.start(QStringLiteral("gjs"), {daemon});
        const auto served = [&] {
            return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
        };
        ASSERT_TRUE(waitFor(served, 30000)) << service.readAll().toStdString();
        // The Shell's own notices (the tests run it in unsafe mode) go, and a banner stays until it is
        // read here, however slowly a busy machine lets the Shell run.
        ASSERT_FALSE(shell->eval(QStringLiteral("const tray = imports.ui.main.messageTray;"
                                                "tray.getSources().forEach(s => s.destroy());"
                                                "imports.ui.messageTray.NOTIFICATION_TIMEOUT = 3600000; 1"))
                         .isEmpty());
    }

    void TearDown() override
    {
        if (service.state() != QProcess::NotRunning) {
            service.kill();
            service.waitForFinished();
        }
    }

    std::shared_ptr<Job> finishedJob(const QString& output, const QStringList& messages)
    {
        auto job = std::make_shared<Job>(QStringLiteral("Converting to CSV"), QString(), 1, QString(), std::nullopt,
                                         clock.now());
        job->setOutputs({QUrl::fromLocalFile(output)});
        job->setMessages(messages);
        job->setState(Job::State::finished);
        job->setFinishedAt(clock.now().addSecs(14));
        return job;
    }

    std::unique_ptr<test::GnomeShell> shell;
    std::unique_ptr<DBusNotifications> desktop;
    NoWorkspace workspace;
    test::FakeClock clock;
    std::unique_ptr<Notifications> notifications;
    QStringList posted; // ids, or why not
    QProcess service;
};

} // namespace

// GNOME shows a banner's text on one line cut with "…": what the result lacks must be read in
// what it shows, not only once the pointer rests on it.
TEST_F(GnomeShellNotification, ABannersOneLineSaysWhatTheResultLacks)
{
    const QString loss = QStringLiteral("Only the first of 3 sheets was converted");
    notifications->postJobFinished(finishedJob(
        QStringLiteral("/tmp/Quarterly figures of the northern region.csv"),
        {loss + QStringLiteral(": \u201CSales\u201D of Quarterly figures of the northern region.xlsx. "
                               "Choose \u201COne file per sheet\u201D in the options for all of them.")}));
    ASSERT_TRUE(waitFor([&] { return !posted.isEmpty(); }, 30000));
    ASSERT_TRUE(posted[0].toUInt()) << posted[0].toStdString();

    // Where the loss's last letter is drawn in the banner's body line, against the line's width.
    const QString script = QStringLiteral(R"((() => {
        const banner = imports.ui.main.messageTray._banner;
        if (!banner || !banner.notification.title.startsWith('Saved ') || !banner.mapped || banner.bodyLabel.get_width() <= 0)
            return '';
        const text = banner.bodyLabel.clutter_text;
        // Until the banner is laid out its text is measured at its natural width, uncut.
        if (!text.has_allocation())
            return '';
        const shown = text.get_text();
        const end = new TextEncoder().encode(shown.slice(0, %1)).length;
        return JSON.stringify({
            text: shown,
            cut: text.get_layout().is_ellipsized(),
            lines: text.get_layout().get_line_count(),
            end: text.get_layout().index_to_pos(end).x / 1024,
            width: banner.bodyLabel.get_width(),
        });
    })())")
                               .arg(loss.size());
    QJsonObject body;
    ASSERT_TRUE(waitFor(
        [&] {
            body = QJsonDocument::fromJson(shell->eval(script).toUtf8()).object();
            return !body.isEmpty();
        },
        30000))
        << shell->output().toStdString();
    EXPECT_TRUE(body.value(QStringLiteral("text")).toString().startsWith(loss))
        << body.value(QStringLiteral("text")).toString().toStdString();
    // The note is longer than the line, so the Shell cuts it; the loss is whole before the cut.
    EXPECT_TRUE(body.value(QStringLiteral("cut")).toBool()) << QJsonDocument(body).toJson().toStdString();
    EXPECT_EQ(body.value(QStringLiteral("lines")).toInt(), 1);
    EXPECT_LT(body.value(QStringLiteral("end")).toDouble(), body.value(QStringLiteral("width")).toDouble())
        << QJsonDocument(body).toJson().toStdString();
}

// A workbook of two sheets with a division by zero: two notes. Each leads the one line of a
// body in the Shell's notification list, so each is read there without opening anything.
TEST_F(GnomeShellNotification, EveryLossNoteLeadsALineTheListShows)
{
    const QStringList losses{QStringLiteral("Only the first of 2 sheets was converted"),
                             QStringLiteral("1 cell holds an error instead of a value (#DIV/0!)")};
    notifications->postJobFinished(finishedJob(
        QStringLiteral("/tmp/Budget.csv"),
        {losses[0] + QStringLiteral(": \u201CSheet1\u201D of Budget.xlsx. Choose \u201COne file per sheet\u201D "
                                    "in the options for all of them."),
         QStringLiteral("Saved 12 KB"),
         losses[1] + QStringLiteral(": its formula could not be computed")}));
    ASSERT_TRUE(waitFor([&] { return posted.size() == 2; }, 30000)) << posted.join(QLatin1Char(' ')).toStdString();
    for (const QString& id : posted)
        ASSERT_TRUE(id.toUInt()) << id.toStdString();
    EXPECT_EQ(desktop->showsOneLineOfBody(), std::optional<bool>(true));

    // The list under the clock, open as the user opens it; each message's body line as drawn,
    // with where each loss's last letter lies against the line's width.
    QStringList starts;
    for (const QString& loss : losses)
        starts.append(QString::number(loss.size()));
    const QString script = QStringLiteral(R"((() => {
        const dateMenu = imports.ui.main.panel.statusArea.dateMenu;
        dateMenu.menu.open(false);
        const section = dateMenu._messageList._notificationSection;
        const messages = section._messages.filter(m => m.notification.title == 'Saved Budget.csv');
        if (messages.length < 2)
            return '';
        const lengths = [%1];
        const seen = [];
        for (const message of messages) {
            const label = message.bodyLabel;
            const text = label.clutter_text;
            if (!label.mapped || label.get_width() <= 0 || !text.has_allocation())
                return '';
            const shown = text.get_text();
            const ends = lengths.map(n => text.get_layout().index_to_pos(new TextEncoder().encode(shown.slice(0, n)).length).x / 1024);
            seen.push({ text: shown, lines: text.get_layout().get_line_count(), ends, width: label.get_width() });
        }
        return JSON.stringify(seen);
    })())")
                               .arg(starts.join(QLatin1Char(',')));
    QJsonArray shown;
    ASSERT_TRUE(waitFor(
        [&] {
            shown = QJsonDocument::fromJson(shell->eval(script).toUtf8()).array();
            return !shown.isEmpty();
        },
        30000))
        << shell->output().toStdString();
    for (int i = 0; i < losses.size(); ++i) {
        bool read = false;
        for (const QJsonValue& value : shown) {
            const QJsonObject message = value.toObject();
            if (!message.value(QStringLiteral("text")).toString().startsWith(losses[i]))
                continue;
            EXPECT_EQ(message.value(QStringLiteral("lines")).toInt(), 1);
            read = message.value(QStringLiteral("ends")).toArray().at(i).toDouble()
                   < message.value(QStringLiteral("width")).toDouble();
        }
        EXPECT_TRUE(read) << losses[i].toStdString() << "\n" << QJsonDocument(shown).toJson().toStdString();
    }
}
