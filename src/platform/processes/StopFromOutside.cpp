/*
 * Tells apart the signals that end a process from outside, and keeps the last description of a
 * program ended that way under a mutex, so any thread may note it or read it.
 */
#include "platform/processes/StopFromOutside.h"

#include <QMutex>

#include <csignal>
#include <cstring>

namespace qv {

namespace {

QMutex g_mutex;
std::optional<QString> g_noted;

} // namespace

bool StopFromOutside::isStopSignal(int signal)
{
    return signal == SIGKILL || signal == SIGTERM || signal == SIGINT || signal == SIGHUP;
}

QString StopFromOutside::message()
{
    return QStringLiteral("The work on this file was stopped from outside Quorvenda, perhaps for want of memory; try again");
}

void StopFromOutside::noteProgram(const QString& program, int signal)
{
    // sigdescr_np gives null for a number it has no description for, and that case is written as
    // unknown.
    const char* name = ::sigdescr_np(signal);
    const QMutexLocker locker(&g_mutex);
    g_noted = QStringLiteral("%1 was ended by signal %2 (%3) from outside")
                  .arg(program)
                  .arg(signal)
                  .arg(name ? QString::fromUtf8(name) : QStringLiteral("unknown"));
}

std::optional<QString> StopFromOutside::notedProgram()
{
    const QMutexLocker locker(&g_mutex);
    return g_noted;
}

} // namespace qv
