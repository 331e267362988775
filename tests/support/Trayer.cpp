/*
 * Starts trayer as a child process with a fixed panel geometry and waits for a tray to appear;
 * whyNot records why there is none. runs() checks on a fresh X connection, and the destructor
 * kills the process if it still runs.
 */
#include "support/Trayer.h"

#include "support/WaitFor.h"

#include <QStandardPaths>

#include <X11/Xlib.h>

namespace qv::test {

Trayer::Trayer(bool bottom, const QString& program)
{
    // An empty program means trayer is looked up on PATH.
    const QString trayer = program.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("trayer")) : program;
    if (trayer.isEmpty()) {
        m_whyNot = QStringLiteral("needs trayer (scripts/install-deps.sh installs it)");
        return;
    }
    m_process.start(trayer, {QStringLiteral("--edge"), bottom ? QStringLiteral("bottom") : QStringLiteral("top"), QStringLiteral("--align"),
                             bottom ? QStringLiteral("center") : QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                             QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                             QStringLiteral("32"), QStringLiteral("--transparent"), QStringLiteral("false"),
                             QStringLiteral("--SetDockType"), QStringLiteral("true")});
    // runs() is polled through waitFor with 20000. A false result keeps the process, which the
    // destructor still kills, but records that no tray was taken.
    if (!waitFor([] { return runs(); }, 20000))
        m_whyNot = QStringLiteral("trayer took no tray");
}

Trayer::~Trayer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool Trayer::runs()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // The selection name carries the default screen's number: "_NET_SYSTEM_TRAY_S0" on screen 0.
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
    const bool owned = XGetSelectionOwner(display, XInternAtom(display, name.constData(), False)) != None;
    XCloseDisplay(display);
    return owned;
}

} // namespace qv::test
