/*
 * Takes a snapshot of what the tray menu shows: the recent results that still exist on disk, a
 * text line per active job, the pause setting and the convert hot key. It also holds the
 * formatting helpers for job lines and the Active Jobs title. keyEquivalent turns a stored hot
 * key's code, modifier bits and key name into a QKeySequence the menu can display, or into
 * nothing.
 */
#include "app/tray/StatusMenuModel.h"

#include "app/tray/StatusIcon.h"
#include "jobs/JobCenter.h"
#include "model/settings/SettingsKeys.h"
#include "model/settings/Shortcut.h"
#include "platform/settings/SettingsStore.h"

#include <QFileInfo>
#include <QHash>

namespace qv {

namespace {

// Names of the key table that are glyphs rather than key names Qt reads.
const QHash<QString, Qt::Key>& glyphKeys()
{
    static const QHash<QString, Qt::Key> keys{
        {QStringLiteral("↩"), Qt::Key_Return},   {QStringLiteral("⇥"), Qt::Key_Tab},
        {QStringLiteral("⌫"), Qt::Key_Backspace}, {QStringLiteral("⌦"), Qt::Key_Delete},
        {QStringLiteral("⎋"), Qt::Key_Escape},    {QStringLiteral("←"), Qt::Key_Left},
        {QStringLiteral("→"), Qt::Key_Right},     {QStringLiteral("↑"), Qt::Key_Up},
        {QStringLiteral("↓"), Qt::Key_Down},      {QStringLiteral("↖"), Qt::Key_Home},
        {QStringLiteral("↘"), Qt::Key_End},       {QStringLiteral("⇞"), Qt::Key_PageUp},
        {QStringLiteral("⇟"), Qt::Key_PageDown},
    };
    return keys;
}

} // namespace

StatusMenuModel StatusMenuModel::make(const JobCenter& jobs, const SettingsStore& store,
                                      std::optional<QKeySequence> convertShortcut)
{
    StatusMenuModel model;
    model.convertShortcut = std::move(convertShortcut);
    // Keeps the order of the job centre's recent list, minus the entries that are filtered out.
    model.recent = existingRecentResults(jobs.recent());
    model.jobs = jobLines(jobs);
    model.paused = store.boolValue(SettingsKey::paused);
    return model;
}

QList<StatusMenuModel::JobLine> StatusMenuModel::jobLines(const JobCenter& jobs)
{
    QList<JobLine> lines;
    for (const JobPtr& job : jobs.activeJobs())
        lines.append({job->id(), jobLineText(job->title(), job->fileCount(), job->firstFileName(), job->fraction())});
    return lines;
}

QList<StatusMenuModel::RecentResult> StatusMenuModel::existingRecentResults(const QList<QUrl>& recent)
{
    QList<RecentResult> results;
    for (const QUrl& url : recent) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        // Checked on the disk each time the menu is built, so a result deleted since shows no
        // more.
        if (!info.exists())
            continue;
        results.append({url, info.fileName(), info.absolutePath()});
    }
    return results;
}

QString StatusMenuModel::activeJobsTitle(int activeCount)
{
    // Zero gives the bare title; three gives "Active Jobs (3)".
    if (activeCount == 0)
        return StatusMenuText::activeJobs;
    return StatusMenuText::activeJobs + QStringLiteral(" (%1)").arg(activeCount);
}

QString StatusMenuModel::jobLineText(const QString& title, int fileCount,
                                     const QString& firstFileName, double fraction)
{
    QString text = title + QStringLiteral(": ");
    // Only exactly one file names it; zero files reads "0 files".
    text += fileCount == 1 ? firstFileName : QString::number(fileCount) + QStringLiteral(" files");
    // A fraction of 0 or below adds no progress part.
    if (fraction > 0)
        text += QStringLiteral(" — %1 %").arg(wholePercent(fraction));
    return text;
}

std::optional<QKeySequence> StatusMenuModel::keyEquivalent(quint32 keyCode, quint32 modifierMask,
                                                           const QString& keyName)
{
    int key = Qt::Key_unknown;
    // These three codes give their key whatever the name says; every other code falls through to
    // the name.
    switch (keyCode) {
    case 36: key = Qt::Key_Return; break;
    case 48: key = Qt::Key_Tab; break;
    case 49: key = Qt::Key_Space; break;
    default:
        if (const auto it = glyphKeys().constFind(keyName); it != glyphKeys().constEnd()) {
            key = *it;
        } else {
            const QKeySequence parsed = QKeySequence::fromString(keyName, QKeySequence::PortableText);
            // Only a single key without modifiers is accepted, so "Ctrl+A" or a two-key sequence
            // yields no key. An empty name parses to no keys and also yields none.
            if (parsed.count() == 1 && parsed[0].keyboardModifiers() == Qt::NoModifier)
                key = parsed[0].key();
        }
    }
    if (key == Qt::Key_unknown || key == 0)
        return std::nullopt;

    Qt::KeyboardModifiers modifiers;
    // Each bit is tested on its own, so any combination of modifiers adds up.
    if (modifierMask & Shortcut::superKey)
        modifiers |= Qt::MetaModifier; // command is the Super key here
    if (modifierMask & Shortcut::altKey)
        modifiers |= Qt::AltModifier;
    if (modifierMask & Shortcut::controlKey)
        modifiers |= Qt::ControlModifier;
    if (modifierMask & Shortcut::shiftKey)
        modifiers |= Qt::ShiftModifier;
    // For example, code 36 with the shift bit set gives Shift+Return.
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}

} // namespace qv
