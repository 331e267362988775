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
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>


using namespace qv;
using qv::test::waitFor;

namespace {

struct NoWorkspace : Workspace {
    bool open(const QUrl&) override { return true; }
    void reveal(const QList<QUrl>&) override {}
};

} // namespace

// GNOME shows a banner's text on one line cut with "…": what the result lacks must be read in
// what it shows, not only once the pointer rests on it.
TEST(GnomeShellNotification, ABannersOneLineSaysWhatTheResultLacks)
{
    for (const char* program : {"gnome-shell", "Xwayland", "dbus-daemon"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            GTEST_SKIP() << program << " is not installed";
    }
    const QString daemon = QStringLiteral("/usr/share/gnome-shell/org.gnome.Shell.Notifications");
    if (!QFile::exists(daemon) || QStandardPaths::findExecutable(QStringLiteral("gjs")).isEmpty())
        GTEST_SKIP() << "GNOME Shell's notification service is not installed";
    test::GnomeShell shell(false);
    if (shell.skipped())
        GTEST_SKIP() << shell.output().toStdString();
    ASSERT_TRUE(shell.isRunning()) << shell.output().toStdString();
    ASSERT_TRUE(shell.startInput());

    const QDBusConnection bus = QDBusConnection::connectToBus(shell.bus, QStringLiteral("notification-test"));
    DBusNotifications desktop(bus);
    NoWorkspace workspace;
    test::FakeClock clock;
    Notifications notifications(desktop, workspace, clock);

    const QString loss = QStringLiteral("Only the first of 3 sheets was converted");
    auto job = std::make_shared<Job>(QStringLiteral("Converting to CSV"), QString(), 1, QString(), std::nullopt,
                                     clock.now());
    job->setOutputs({QUrl::fromLocalFile(QStringLiteral("/tmp/Quarterly figures of the northern region.csv"))});
    job->setMessages({loss + QStringLiteral(": \u201CSales\u201D of Quarterly figures of the northern region.xlsx. "
                                            "Choose \u201COne file per sheet\u201D in the options for all of them.")});
    job->setState(Job::State::finished);
    job->setFinishedAt(clock.now().addSecs(14));
    // The Shell's notification service, which the desktop's bus starts when a program first
    // posts and the tests' bus does not.
    QProcess service;
    service.setProcessEnvironment(shell.environment(QProcessEnvironment::systemEnvironment()));
    service.start(QStringLiteral("gjs"), {daemon});
    const auto served = [&] {
        return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
    };
    ASSERT_TRUE(waitFor(served, 30000)) << service.readAll().toStdString();
    // The Shell's own notices (the tests run it in unsafe mode) go, and a banner stays until it is
    // read here, however slowly a busy machine lets the Shell run.
    ASSERT_FALSE(shell.eval(QStringLiteral("const tray = imports.ui.main.messageTray;"
                                           "tray.getSources().forEach(s => s.destroy());"
                                           "imports.ui.messageTray.NOTIFICATION_TIMEOUT = 3600000; 1"))
                     .isEmpty());
    QString posted;
    QObject::connect(&desktop, &DesktopNotifications::posted, [&](uint id) { posted = QString::number(id); });
    QObject::connect(&desktop, &DesktopNotifications::failed, [&](const QString& why) { posted = why; });
    notifications.postJobFinished(job);
    ASSERT_TRUE(waitFor([&] { return !posted.isEmpty(); }, 30000));
    ASSERT_TRUE(posted.toUInt()) << posted.toStdString();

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
            body = QJsonDocument::fromJson(shell.eval(script).toUtf8()).object();
            return !body.isEmpty();
        },
        30000))
        << shell.output().toStdString();
    EXPECT_TRUE(body.value(QStringLiteral("text")).toString().startsWith(loss))
        << body.value(QStringLiteral("text")).toString().toStdString();
    // The note is longer than the line, so the Shell cuts it; the loss is whole before the cut.
    EXPECT_TRUE(body.value(QStringLiteral("cut")).toBool()) << QJsonDocument(body).toJson().toStdString();
    EXPECT_EQ(body.value(QStringLiteral("lines")).toInt(), 1);
    EXPECT_LT(body.value(QStringLiteral("end")).toDouble(), body.value(QStringLiteral("width")).toDouble())
        << QJsonDocument(body).toJson().toStdString();
    service.kill();
    service.waitForFinished();
}
