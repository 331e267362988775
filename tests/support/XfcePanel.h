#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace qv::test {

// Xfce's panel, with its settings daemon, as one 32-pixel panel in the middle of the top or bottom
// edge of the tests' X server holding its notification area (an XEmbed tray and a StatusNotifier host in
// one), for the life of the object. Its settings live in a folder of its own.
class XfcePanel {
public:
    explicit XfcePanel(bool bottom);
    ~XfcePanel();

    // Why there is none (not installed, or it took no tray); empty when it runs.
    QString whyNot() const { return m_whyNot; }
    QString output();

private:
    QTemporaryDir m_config;
    QProcess m_settings;
    QProcess m_panel;
    QString m_whyNot;
};

} // namespace qv::test
