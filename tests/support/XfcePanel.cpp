/*
 * Runs xfce4-panel against settings it writes to a temporary folder. The constructor writes one
 * channel file, points XDG_CONFIG_HOME and XDG_CONFIG_DIRS at that folder, and starts the xfconf
 * daemon and then the panel with that environment. Trayer::runs decides whether a tray exists.
 * After a restart the new panel is not QProcess's child, so its id, found on the session bus, is
 * kept in m_restarted and preferred by processes(). killAll kills every process found, then waits
 * until all are gone and the tray is released.
 */
#include "support/XfcePanel.h"

#include "support/Trayer.h"
#include "support/WaitFor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>

namespace qv::test {

namespace {

const QString kSettingsDaemon = QStringLiteral("/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd");
const QString kPanelService = QStringLiteral("org.xfce.Panel");

// One panel, a tenth of the screen's width, in the middle of the top edge (p=9) or of the bottom
// edge (p=10), with the notification area.
QByteArray panelSettings(bool bottom)
{
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=)")
        + (bottom ? "10" : "9") + R"(;x=0;y=0"/>
      <property name="length" type="uint" value="10"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";
}

QString panelProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("xfce4-panel"));
}

// The process that holds the panel's name on the session bus; 0 when none does.
pid_t panelOnBus()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus || !bus->isServiceRegistered(kPanelService).value())
        return 0;
    return pid_t(bus->servicePid(kPanelService).value());
}

bool alive(pid_t pid)
{
    // Signal 0 only checks that the process exists, which a zombie still passes, so the state
    // letter in /proc/<pid>/stat decides.
    if (pid <= 0 || ::kill(pid, 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The state follows the last ')' and a space, because the command name in parentheses may
    // itself hold spaces or ')': in "42 (xfce4-panel) Z 1 ..." it is 'Z'.
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

} // namespace

XfcePanel::XfcePanel(bool bottom, bool waitForTray)
{
    if (panelProgram().isEmpty() || !QFileInfo::exists(kSettingsDaemon)) {
        m_whyNot = QStringLiteral("needs xfce4-panel (scripts/install-deps.sh installs it)");
        return;
    }
    // The settings file is written before the daemon and panel start, so it exists when they first
    // look for it.
    const QString channels = m_config.filePath(QStringLiteral("xfce4/xfconf/xfce-perchannel-xml"));
    QFile settings(channels + QStringLiteral("/xfce4-panel.xml"));
    if (!QDir().mkpath(channels) || !settings.open(QIODevice::WriteOnly)) {
        m_whyNot = QStringLiteral("could not write the panel's settings");
        return;
    }
    const QByteArray text = panelSettings(bottom);
    if (settings.write(text) != text.size() || !settings.flush()) {
        m_whyNot = QStringLiteral("could not write the panel's settings");
        return;
    }
    settings.close();
    m_environment = QProcessEnvironment::systemEnvironment();
    // Both variables name the same temporary folder, so lookups in the user and the system
    // configuration folders both land in it.
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
    m_environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_config.path());
    m_settings.setProcessEnvironment(m_environment);
    m_settings.setProcessChannelMode(QProcess::MergedChannels);
    m_settings.start(kSettingsDaemon, {});
    m_panel.setProcessEnvironment(m_environment);
    m_panel.setProcessChannelMode(QProcess::MergedChannels);
    start();
    // this-> reaches the member function, which the parameter of the same name hides.
    if (waitForTray && !this->waitForTray())
        m_whyNot = QStringLiteral("xfce4-panel took no tray: ") + output();
}

XfcePanel::~XfcePanel()
{
    killAll();
    if (m_settings.state() != QProcess::NotRunning) {
        m_settings.kill();
        m_settings.waitForFinished(5000);
    }
}

void XfcePanel::start()
{
    m_panel.start(panelProgram(), {QStringLiteral("--disable-wm-check")});
}

bool XfcePanel::waitForTray(int milliseconds)
{
    return waitFor([] { return Trayer::runs(); }, milliseconds);
}

QList<pid_t> XfcePanel::processes() const
{
    QList<pid_t> found;
    // After a restart, m_panel's process id belongs to the panel that quit, so the id taken from
    // the bus is used instead.
    const pid_t panel = m_restarted > 0 ? m_restarted : pid_t(m_panel.processId());
    if (!alive(panel))
        return found;
    found.append(panel);
    const QString tasks = QStringLiteral("/proc/%1/task").arg(panel);
    // Each thread's children file lists, separated by spaces, the direct children that thread
    // started; only one level below the panel is collected.
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& word : children.readAll().split(' ')) {
            if (const pid_t child = pid_t(word.trimmed().toInt()); child > 0)
                found.append(child);
        }
    }
    return found;
}

void XfcePanel::killAll()
{
    const QList<pid_t> running = processes();
    // The list is taken before killing, so the later wait checks these same ids.
    for (const pid_t pid : running)
        ::kill(pid, SIGKILL);
    // Only a panel that is still our child can be reaped here.
    if (m_panel.state() != QProcess::NotRunning)
        m_panel.waitForFinished(5000);
    // A restarted panel is reaped by whoever adopted it.
    waitFor([&running] { return std::none_of(running.begin(), running.end(), alive); }, 5000);
    m_restarted = 0;
    // Waits until the tray selection has no owner, so a later start or test sees a server without
    // a tray.
    waitFor([] { return !Trayer::runs(); }, 5000);
}

bool XfcePanel::restart()
{
    // Without a panel holding the name on the bus there is nothing to restart, and false is
    // returned at once.
    const pid_t before = panelOnBus();
    if (before <= 0)
        return false;
    QProcess ask;
    ask.setProcessEnvironment(m_environment);
    ask.setProcessChannelMode(QProcess::MergedChannels);
    ask.start(panelProgram(), {QStringLiteral("--restart")});
    // The helper gets 30000 ms and is killed if it has not finished by then; whatever it printed
    // joins m_said.
    if (!ask.waitForFinished(30000))
        ask.kill();
    m_said += ask.readAll();
    // The old panel reads the request, quits and starts the new one, which takes the name.
    if (!waitFor([before] { const pid_t now = panelOnBus(); return now > 0 && now != before; }, 60000))
        return false;
    // The panel that quit was our child, and waiting reaps it.
    if (m_panel.state() != QProcess::NotRunning)
        m_panel.waitForFinished(5000);
    m_restarted = panelOnBus();
    return waitForTray();
}

void XfcePanel::killAndStartAgain()
{
    killAll();
    // start does not wait for the tray; callers use waitForTray when they need it.
    start();
}

QString XfcePanel::output()
{
    // readAll drains what the panel has printed since the last call, so m_said grows and each call
    // returns everything said so far.
    m_said += m_panel.readAll();
    return QString::fromLocal8Bit(m_said);
}

} // namespace qv::test
