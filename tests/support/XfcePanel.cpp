#include "support/XfcePanel.h"

#include "support/Trayer.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace qv::test {

namespace {

const QString kSettingsDaemon = QStringLiteral("/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd");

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

} // namespace

XfcePanel::XfcePanel(bool bottom)
{
    const QString panel = QStandardPaths::findExecutable(QStringLiteral("xfce4-panel"));
    if (panel.isEmpty() || !QFileInfo::exists(kSettingsDaemon)) {
        m_whyNot = QStringLiteral("needs xfce4-panel (scripts/install-deps.sh installs it)");
        return;
    }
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
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_config.path());
    m_settings.setProcessEnvironment(environment);
    m_settings.setProcessChannelMode(QProcess::MergedChannels);
    m_settings.start(kSettingsDaemon, {});
    m_panel.setProcessEnvironment(environment);
    m_panel.setProcessChannelMode(QProcess::MergedChannels);
    m_panel.start(panel, {QStringLiteral("--disable-wm-check")});
    if (!waitFor([] { return Trayer::runs(); }, 30000))
        m_whyNot = QStringLiteral("xfce4-panel took no tray: ") + output();
}

XfcePanel::~XfcePanel()
{
    for (QProcess* process : {&m_panel, &m_settings}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->kill();
        process->waitForFinished(5000);
    }
}

QString XfcePanel::output()
{
    return QString::fromLocal8Bit(m_panel.readAll());
}

} // namespace qv::test
