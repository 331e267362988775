#pragma once

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

namespace qv::test {

// Xfce's panel, with its settings daemon, as one 32-pixel panel in the middle of the top or bottom
// edge of the tests' X server holding its notification area (an XEmbed tray and a StatusNotifier host in
// one), for the life of the object. Its settings live in a folder of its own.
class XfcePanel {
public:
    // waitForTray: returns once the panel holds the tray (or has failed to); otherwise at once,
    // as a session starting it beside other programs does.
    explicit XfcePanel(bool bottom, bool waitForTray = true);
    ~XfcePanel();

    // Why there is none (not installed, or it took no tray); empty when it runs.
    QString whyNot() const { return m_whyNot; }
    // What the panel (and a request to restart it) said so far.
    QString output();

    // Waits for the panel to hold the tray; false when it did not within the time.
    bool waitForTray(int milliseconds = 30000);
    // As `xfce4-panel --restart` asks a running panel: it quits and a new one starts in its
    // place. Returns once the new one holds the tray; false when none did.
    bool restart();
    // Kills the panel and its plugins at once (SIGKILL, as a crash or a user's kill) and starts
    // it again, not waiting for its tray.
    void killAndStartAgain();

private:
    void start();
    // The panel's processes: the panel and the plugins it runs in processes of their own.
    QList<pid_t> processes() const;
    void killAll();

    QTemporaryDir m_config;
    QProcessEnvironment m_environment;
    QProcess m_settings;
    QProcess m_panel;
    // A panel started by a restart, which is not our child.
    pid_t m_restarted = 0;
    QString m_whyNot;
    QByteArray m_said;
};

} // namespace qv::test
