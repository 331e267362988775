/*
 * Builds the tray menu from a StatusMenuModel and wires each entry's triggered signal to
 * MenuActions, which is also each connection's context object, so no command outlives it. The menu
 * runs from a convert command through a Recent Conversions submenu and an Active Jobs submenu to
 * the pause toggle, settings, onboarding and quit. Recent and job entries get object names from
 * their URL or job id. refreshJobLines finds job lines by those names and updates their text in
 * place while the menu stays open, so it relies on a previous rebuildStatusMenu having named them.
 */
#include "app/tray/StatusMenu.h"

#include "app/tray/MenuActions.h"
#include "graphics/SymbolTable.h"

#include <QIcon>
#include <QMenu>
#include <QMimeDatabase>

namespace qv {

namespace {

QIcon fileIcon(const QString& path)
{
    // By name: a file's bytes are read only in a worker.
    static const QMimeDatabase mimeDatabase;
    const QMimeType type = mimeDatabase.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // The specific theme icon is tried first and the generic one is only the fallback; if the
    // theme has neither, the icon is null and the entry shows text only.
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
}

QMenu* addSubmenu(QMenu& menu, const QString& title, const QIcon& icon)
{
    // Parented to the menu, so the submenu dies with it or with the cleanup at the start of the
    // next rebuild.
    auto* submenu = new QMenu(title, &menu);
    submenu->setIcon(icon);
    submenu->setToolTipsVisible(true);
    menu.addMenu(submenu);
    return submenu;
}

void addDisabled(QMenu& menu, const QString& text)
{
    // Used for placeholder lines, which show state but cannot be triggered.
    menu.addAction(text)->setEnabled(false);
}

void addRecentResults(QMenu& menu, const StatusMenuModel& model, MenuActions& actions)
{
    QMenu* recent = addSubmenu(menu, StatusMenuText::recentConversions,
                               symbolIcon(QStringLiteral("clock.arrow.circlepath")));
    // With no results, only the placeholder shows, with no separator and no Clear Menu entry.
    if (model.recent.isEmpty()) {
        addDisabled(*recent, StatusMenuText::nothingYet);
        return;
    }
    for (const StatusMenuModel::RecentResult& result : model.recent) {
        QMenu* item = addSubmenu(*recent, result.title, fileIcon(result.url.toLocalFile()));
        // Named, so a tray host keeps each result's entry as results come and go.
        item->menuAction()->setObjectName(QStringLiteral("recent:") + result.url.toString());
        item->menuAction()->setToolTip(result.folderPath);
        // A copy of the URL, so the lambdas hold their own value rather than a reference into the
        // model, which the caller need not keep.
        const QUrl url = result.url;
        QObject::connect(item->addAction(StatusMenuText::showInFolder), &QAction::triggered,
                         &actions, [&actions, url] { actions.revealRecent(url); });
        QObject::connect(item->addAction(StatusMenuText::open), &QAction::triggered, &actions,
                         [&actions, url] { actions.openRecent(url); });
    }
    recent->addSeparator();
    QObject::connect(recent->addAction(StatusMenuText::clearMenu), &QAction::triggered, &actions,
                     [&actions] { actions.clearRecent(); });
}

void addActiveJobs(QMenu& menu, const StatusMenuModel& model, MenuActions& actions)
{
    // The title carries the count, for example "Active Jobs (2)" for two lines.
    QMenu* jobs = addSubmenu(menu, model.activeJobsTitle(), symbolIcon(QStringLiteral("gearshape.2")));
    if (model.jobs.isEmpty()) {
        addDisabled(*jobs, StatusMenuText::noJobsRunning);
        return;
    }
    for (const StatusMenuModel::JobLine& line : model.jobs) {
        // Named, so a tray host keeps a job's entries while it runs and never shows another
        // job's Cancel in their place.
        const QString name = line.id.toString(QUuid::WithoutBraces);
        QAction* text = jobs->addAction(line.text);
        text->setEnabled(false);
        text->setObjectName(QStringLiteral("job:") + name);
        // Menus here have no indentation levels: a wide space sets Cancel under its job.
        const QUuid id = line.id;
        QAction* cancel = jobs->addAction(QStringLiteral("\u2003") + StatusMenuText::cancel);
        // The "cancel:" prefix differs from "job:", so refreshJobLines, which looks up "job:"
        // names, never rewrites a Cancel entry.
        cancel->setObjectName(QStringLiteral("cancel:") + name);
        QObject::connect(cancel, &QAction::triggered, &actions, [&actions, id] { actions.cancelJob(id); });
    }
}

} // namespace

void refreshJobLines(QMenu& menu, const QList<StatusMenuModel::JobLine>& lines)
{
    // Lines whose action is not found, because the job started after the menu opened, are skipped.
    // Actions of jobs that finished keep their last text.
    for (const StatusMenuModel::JobLine& line : lines) {
        const QString name = QStringLiteral("job:") + line.id.toString(QUuid::WithoutBraces);
        // findChild searches recursively, so it reaches actions inside the Active Jobs submenu.
        // Text is set only when it changed, which spares a host redundant updates.
        if (QAction* action = menu.findChild<QAction*>(name); action && action->text() != line.text)
            action->setText(line.text);
    }
}

void rebuildStatusMenu(QMenu& menu, const StatusMenuModel& model, MenuActions& actions)
{
    menu.clear();
    // clear() leaves the submenus of the last opening behind.
    for (QMenu* old : menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        old->deleteLater();
    menu.setToolTipsVisible(true);

    QAction* convert = menu.addAction(symbolIcon(QStringLiteral("arrow.triangle.2.circlepath")), StatusMenuText::convertCopiedFiles);
    // Without a stored hot key the convert entry shows no shortcut.
    if (model.convertShortcut)
        convert->setShortcut(*model.convertShortcut);
    QObject::connect(convert, &QAction::triggered, &actions, [&actions] { actions.convertCopiedFiles(); });

    addRecentResults(menu, model, actions);
    addActiveJobs(menu, model, actions);
    menu.addSeparator();

    QAction* pause = menu.addAction(StatusMenuText::pauseWheel);
    pause->setCheckable(true);
    // The check mark is the setting at build time. Triggering asks the actions to toggle rather
    // than passing the new checked state.
    pause->setChecked(model.paused);
    pause->setToolTip(StatusMenuText::pauseWheelToolTip);
    QObject::connect(pause, &QAction::triggered, &actions, [&actions] { actions.togglePaused(); });
    menu.addSeparator();

    QAction* settings = menu.addAction(StatusMenuText::settings);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QObject::connect(settings, &QAction::triggered, &actions, [&actions] { actions.openSettings(); });
    QObject::connect(menu.addAction(StatusMenuText::gettingStarted), &QAction::triggered, &actions,
                     [&actions] { actions.showOnboarding(); });
    QAction* quit = menu.addAction(StatusMenuText::quit);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QObject::connect(quit, &QAction::triggered, &actions, [&actions] { actions.quit(); });
}

} // namespace qv
