/*
 * Tests the status tray menu. StatusMenuModel's static helpers are checked alone. The fixture
 * builds a JobCenter, MenuActions and StatusItemController over a settings store, a fake clock and
 * recording fakes for the workspace, tray and toasts, then inspects the menus the controller
 * rebuilds and triggers their actions. makeCenter must run after any stored values are set,
 * because the job centre reads the recent list when it is made, and the tray exists only once the
 * controller's setUp has called the factory. Toasts go to a presenter set in SetUp and cleared in
 * TearDown.
 */
#include "app/actions/CopiedFilesHandling.h"
#include "app/tray/MenuActions.h"
#include "app/tray/StatusItemController.h"
#include "app/tray/StatusMenuModel.h"
#include "app/tray/StatusTray.h"
#include "jobs/JobCenter.h"
#include "jobs/Toasts.h"
#include "model/errors/CancellationError.h"
#include "model/settings/SettingsDefaults.h"
#include "model/settings/SettingsKeys.h"
#include "model/settings/Shortcut.h"
#include "platform/desktop/Workspace.h"
#include "platform/settings/SettingsStore.h"
#include "support/FakeClock.h"
#include "support/OperationUntilCancelled.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

using namespace qv;
using qv::test::waitFor;

namespace {

// Records every URL opened or revealed; open returns openSucceeds, true by default.
struct RecordingWorkspace : Workspace {
    QList<QUrl> opened;
    QList<QUrl> revealed;
    bool openSucceeds = true;
    bool open(const QUrl& url) override
    {
        opened.append(url);
        return openSucceeds;
    }
    void reveal(const QList<QUrl>& urls) override { revealed += urls; }
};

// icons counts setIcon calls, so a test can tell a redraw from a skipped one; toolTip keeps the
// last text set.
struct RecordingTray : StatusTray {
    int icons = 0;
    QString toolTip;
    void setIcon(const QIcon&) override { ++icons; }
    void setToolTip(const QString& text) override { toolTip = text; }
};

// Keeps every toast in the order shown.
struct RecordingToasts : ToastPresenter {
    QList<Toast> shown;
    void show(const Toast& toast) override { shown.append(toast); }
};

// Action texts in menu order, with separators as ---, so a menu's layout compares as one list.
QStringList texts(const QMenu& menu)
{
    QStringList list;
    for (const QAction* action : menu.actions())
        list.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    return list;
}

// The first action with exactly this text, or nullptr; submenus are not searched.
QAction* actionNamed(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

class StatusMenuTest : public ::testing::Test {
protected:
    // Defaults are registered before anything reads the store. TearDown resets the presenter to
    // null so nothing reaches the fixture's RecordingToasts after it is destroyed.
    void SetUp() override
    {
        registerDefaultSettings(store);
        setToastPresenter(&toasts);
    }
    void TearDown() override { setToastPresenter(nullptr); }

    // The job centre reads the recent list once, when it is made.
    void makeCenter()
    {
        center = std::make_unique<JobCenter>(store, clock);
        actions = std::make_unique<MenuActions>(*center, store, workspace);
        // The factory runs when the controller sets up its tray. The controller gets the tray it
        // returns, and tray keeps a raw pointer for the checks, so tray stays null until setUp.
        controller = std::make_unique<StatusItemController>(
            *center, store, *actions, [this](QMenu*) {
                auto made = std::make_unique<RecordingTray>();
                tray = made.get();
                return made;
            });
        // With the controller as the status indicator, actions such as pausing redraw the tray
        // icon.
        actions->setStatusIndicator(controller.get());
    }

    // A job on notes.txt that runs until it is cancelled; null when it did not start.
    JobPtr runningJob()
    {
        // One operation that marks started once it runs and then runs until it is cancelled.
        WheelEntry entry;
        entry.operations = {test::operationUntilCancelled(started)};
        const QString input = test::writeFile(dir.filePath(QStringLiteral("notes.txt")));
        const JobPtr job = center->submit(entry, {fileInfoForURL(QUrl::fromLocalFile(input))}, {}, std::nullopt);
        // A null job, or one whose operation had not started when waitFor gave up, gives nullptr.
        return job && waitFor([&] { return started.load(); }) ? job : nullptr;
    }

    // The submenu of the top-level item with this title, or nullptr when there is no such item or
    // it has no submenu.
    QMenu* submenu(const QString& title)
    {
        QAction* action = actionNamed(controller->menu(), title);
        return action ? action->menu() : nullptr;
    }

    QTemporaryDir dir;
    // Read by waitFor while the operation sets it, hence atomic.
    std::atomic<bool> started{false};
    SettingsStore store{QString()};
    test::FakeClock clock;
    RecordingWorkspace workspace;
    RecordingToasts toasts;
    std::unique_ptr<JobCenter> center;
    std::unique_ptr<MenuActions> actions;
    std::unique_ptr<StatusItemController> controller;
    RecordingTray* tray = nullptr;
};

} // namespace

TEST(StatusMenuModelTest, TitlesJobLinesAndShortcuts)
{
    EXPECT_EQ(StatusMenuModel::activeJobsTitle(0), QStringLiteral("Active Jobs"));
    // A count of zero shows no number in brackets.
    EXPECT_EQ(StatusMenuModel::activeJobsTitle(2), QStringLiteral("Active Jobs (2)"));

    // Several files show their count, and the fraction is cut, not rounded: 0.426 gives 42 %.
    EXPECT_EQ(StatusMenuModel::jobLineText(QStringLiteral("Compress"), 3, QStringLiteral("a.mov"), 0.426),
              QStringLiteral("Compress: 3 files — 42 %"));
    // One file shows its name, and a fraction of 0 shows no percentage.
    EXPECT_EQ(StatusMenuModel::jobLineText(QStringLiteral("Compress"), 1, QStringLiteral("a.mov"), 0),
              QStringLiteral("Compress: a.mov"));
    // 0.999 gives 99 %, not 100 %, because the percentage is cut down.
    EXPECT_EQ(StatusMenuModel::jobLineText(QStringLiteral("Compress"), 1, QStringLiteral("a.mov"), 0.999),
              QStringLiteral("Compress: a.mov — 99 %"));

    // The default hot key: Space with option and shift.
    EXPECT_EQ(StatusMenuModel::keyEquivalent(49, 2560, QStringLiteral("Space")),
              QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Space));
    EXPECT_EQ(StatusMenuModel::keyEquivalent(96, 256, QStringLiteral("F5")),
              QKeySequence(Qt::META | Qt::Key_F5));
    EXPECT_EQ(StatusMenuModel::keyEquivalent(123, 4096, QStringLiteral("←")),
              QKeySequence(Qt::CTRL | Qt::Key_Left));
    EXPECT_EQ(StatusMenuModel::keyEquivalent(0, 0, QStringLiteral("A")), QKeySequence(Qt::Key_A));
    EXPECT_EQ(StatusMenuModel::keyEquivalent(36, 0, QString()), QKeySequence(Qt::Key_Return));
    // A key with no equivalent gives nullopt.
    EXPECT_EQ(StatusMenuModel::keyEquivalent(200, 256, QStringLiteral("Key 200")), std::nullopt);
}

TEST_F(StatusMenuTest, ListsOnlyRecentResultsThatStillExistAndClearsThem)
{
    const QString kept = test::writeFile(dir.filePath(QStringLiteral("out/kept.png")));
    const QString gone = test::writeFile(dir.filePath(QStringLiteral("gone.png")));
    // gone comes first in the stored list but is deleted before the centre is made, so only kept
    // is listed.
    store.setValue(SettingsKey::recentResults, QStringList{gone, kept});
    ASSERT_TRUE(QFile::remove(gone));
    makeCenter();

    StatusMenuModel model = StatusMenuModel::make(*center, store, std::nullopt);
    ASSERT_EQ(model.recent.size(), 1);
    EXPECT_EQ(model.recent[0].title, QStringLiteral("kept.png"));
    // folderPath is the file's folder, out.
    EXPECT_EQ(model.recent[0].folderPath, dir.filePath(QStringLiteral("out")));
    EXPECT_EQ(model.activeJobsTitle(), QStringLiteral("Active Jobs"));

    controller->rebuildStatusMenu();
    // Recent Conversions and Active Jobs come before the first separator.
    EXPECT_EQ(texts(controller->menu()),
              (QStringList{"Convert Copied Files…", "Recent Conversions", "Active Jobs", "---",
                           "Pause Wheel", "---", "Settings…", "Getting Started…", "Quit Quorvenda"}));
    QMenu* recent = submenu(QStringLiteral("Recent Conversions"));
    ASSERT_TRUE(recent);
    EXPECT_EQ(texts(*recent), (QStringList{"kept.png", "---", "Clear Menu"}));
    // Each recent entry has its own submenu: Show in Folder, then Open.
    QMenu* item = recent->actions()[0]->menu();
    ASSERT_TRUE(item);
    EXPECT_EQ(texts(*item), (QStringList{"Show in Folder", "Open"}));
    item->actions()[0]->trigger();
    EXPECT_EQ(workspace.revealed, QList<QUrl>{QUrl::fromLocalFile(kept)});
    item->actions()[1]->trigger();
    EXPECT_EQ(workspace.opened, QList<QUrl>{QUrl::fromLocalFile(kept)});

    // Deleted after the menu opened: a toast, and the entry stays in the list.
    ASSERT_TRUE(QFile::remove(kept));
    item->actions()[0]->trigger();
    item->actions()[1]->trigger();
    // Neither call reached the workspace: the file is checked on each trigger, and each trigger
    // gave one toast.
    EXPECT_EQ(workspace.revealed.size(), 1);
    EXPECT_EQ(workspace.opened.size(), 1);
    ASSERT_EQ(toasts.shown.size(), 2);
    EXPECT_EQ(toasts.shown[0].text, QStringLiteral("kept.png is no longer there"));
    EXPECT_EQ(toasts.shown[0].symbol, QStringLiteral("questionmark.folder"));
    // Both entries, gone included, stay in the centre's list; only the menu filters them.
    EXPECT_EQ(center->recent().size(), 2);

    // Next opening: nothing left that exists.
    controller->rebuildStatusMenu();
    // A disabled placeholder stands in for an empty list.
    EXPECT_EQ(texts(*submenu(QStringLiteral("Recent Conversions"))), QStringList{"Nothing yet"});
    EXPECT_FALSE(submenu(QStringLiteral("Recent Conversions"))->actions()[0]->isEnabled());

    // Clear Menu empties the list in memory and the stored one.
    test::writeFile(kept);
    controller->rebuildStatusMenu();
    actionNamed(*submenu(QStringLiteral("Recent Conversions")), QStringLiteral("Clear Menu"))->trigger();
    EXPECT_TRUE(center->recent().isEmpty());
    EXPECT_FALSE(store.hasStoredValue(SettingsKey::recentResults));
    // A fresh centre that reads the store finds nothing, so the clearing was stored.
    EXPECT_EQ(JobCenter(store, clock).recent().size(), 0);
}

TEST_F(StatusMenuTest, CancelsAnActiveJobFromTheMenu)
{
    makeCenter();
    const JobPtr job = runningJob();
    ASSERT_TRUE(job);

    controller->rebuildStatusMenu();
    QMenu* jobs = submenu(QStringLiteral("Active Jobs (1)"));
    ASSERT_TRUE(jobs);
    ASSERT_EQ(jobs->actions().size(), 2);
    // The job is held inside its operation, so its line reads Waiting with the file name.
    EXPECT_EQ(jobs->actions()[0]->text(), QStringLiteral("Waiting: notes.txt"));
    EXPECT_FALSE(jobs->actions()[0]->isEnabled());
    EXPECT_TRUE(jobs->actions()[1]->text().endsWith(QStringLiteral("Cancel")));

    // An id that names no job does nothing.
    actions->cancelJob(QUuid::createUuid());
    EXPECT_TRUE(job->isActive());

    // Cancelling is asynchronous, so the end of the job is awaited.
    jobs->actions()[1]->trigger();
    ASSERT_TRUE(waitFor([&] { return !job->isActive(); }));
    EXPECT_EQ(job->state(), Job::State::cancelled);

    controller->rebuildStatusMenu();
    // Once nothing runs, the title drops its count and the submenu holds a placeholder.
    EXPECT_EQ(texts(*submenu(QStringLiteral("Active Jobs"))), QStringList{"No jobs running"});
}

TEST_F(StatusMenuTest, PauseTogglesTheSettingAndRedrawsTheIcon)
{
    makeCenter();
    controller->updateIcon(); // before setUp there is nothing to draw on
    EXPECT_EQ(tray, nullptr);

    // Called twice, yet the tray the test holds has had its icon set only once.
    controller->setUp();
    controller->setUp();
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->icons, 1);
    EXPECT_EQ(tray->toolTip, QStringLiteral("Quorvenda — Idle"));
    controller->updateIcon();
    EXPECT_EQ(tray->icons, 1); // unchanged: not drawn again

    controller->rebuildStatusMenu();
    QAction* pause = actionNamed(controller->menu(), QStringLiteral("Pause Wheel"));
    ASSERT_TRUE(pause);
    EXPECT_FALSE(pause->isChecked());
    EXPECT_EQ(pause->toolTip(), QStringLiteral("Stops watching drags until you turn it back on"));
    // Triggering stores paused, redraws the icon once and changes the tool tip to the paused
    // state.
    pause->trigger();
    EXPECT_TRUE(store.boolValue(SettingsKey::paused));
    EXPECT_EQ(tray->icons, 2);
    EXPECT_EQ(tray->toolTip, QStringLiteral("Quorvenda — Paused"));

    controller->rebuildStatusMenu();
    EXPECT_TRUE(actionNamed(controller->menu(), QStringLiteral("Pause Wheel"))->isChecked());
    // Toggling through MenuActions directly turns pause off again and restores the idle tool tip.
    actions->togglePaused();
    EXPECT_FALSE(store.boolValue(SettingsKey::paused));
    EXPECT_EQ(tray->toolTip, QStringLiteral("Quorvenda — Idle"));
}

TEST_F(StatusMenuTest, CommandsOfOtherPartsGoThroughHooks)
{
    makeCenter();
    QStringList called;
    // The hooks replace the menu's own handling of settings, onboarding, converting copied files,
    // the shortcut shown and quitting.
    MenuActions::Hooks hooks;
    hooks.openSettings = [&] { called.append(QStringLiteral("settings")); };
    hooks.showOnboarding = [&] { called.append(QStringLiteral("onboarding")); };
    hooks.convertCopiedFiles = [&] { called.append(QStringLiteral("convert")); };
    hooks.convertShortcut = [] { return QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Space); };
    hooks.exitApplication = [&] { called.append(QStringLiteral("exit")); };
    actions->setHooks(hooks);
    store.setValue(SettingsKey::paused, true); // the menu's convert ignores the pause

    controller->rebuildStatusMenu();
    QAction* convert = actionNamed(controller->menu(), QStringLiteral("Convert Copied Files…"));
    ASSERT_TRUE(convert);
    EXPECT_EQ(convert->shortcut(), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Space));
    convert->trigger();
    actionNamed(controller->menu(), QStringLiteral("Settings…"))->trigger();
    actionNamed(controller->menu(), QStringLiteral("Getting Started…"))->trigger();
    actionNamed(controller->menu(), QStringLiteral("Quit Quorvenda"))->trigger();
    // Each trigger calls its hook at once, in trigger order.
    EXPECT_EQ(called, (QStringList{"convert", "settings", "onboarding", "exit"}));
}

TEST_F(StatusMenuTest, WithoutHooksTheMenuShowsTheStoredHotKeyAndConvertsTheCopiedFiles)
{
    makeCenter();
    controller->rebuildStatusMenu();
    QAction* convert = actionNamed(controller->menu(), QStringLiteral("Convert Copied Files…"));
    ASSERT_TRUE(convert);
    // With no hooks and no stored hot key, the registered default shows: Alt+Shift+Space.
    EXPECT_EQ(convert->shortcut(), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Space));

    // A stored hot key is read again on each rebuild.
    store.setData(SettingsKey::convertHotkey, encodeShortcut(Shortcut{96, Shortcut::controlKey}));
    controller->rebuildStatusMenu();
    convert = actionNamed(controller->menu(), QStringLiteral("Convert Copied Files…"));
    EXPECT_EQ(convert->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F5));

    // An encoded empty shortcut leaves the item with none.
    store.setData(SettingsKey::convertHotkey, encodeShortcut(std::nullopt));
    controller->rebuildStatusMenu();
    convert = actionNamed(controller->menu(), QStringLiteral("Convert Copied Files…"));
    EXPECT_TRUE(convert->shortcut().isEmpty());

    // The item reads the copied files itself, also while paused.
    const QString file = dir.filePath(QStringLiteral("a.txt"));
    test::writeFile(file, "a");
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(file)});
    // setMimeData passes the data's ownership to the clipboard, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    QList<QUrl> opened;
    // The handler receives the URLs read from the clipboard when Convert is triggered; it is unset
    // and the clipboard cleared before the check, so neither carries into other tests.
    setCopiedFilesHandler([&](const QList<QUrl>& urls) { opened = urls; });
    store.setValue(SettingsKey::paused, true);
    convert->trigger();
    setCopiedFilesHandler({});
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(file)});
}

TEST_F(StatusMenuTest, OurOwnMenuKeepsRoomWhileItIsOnScreenOnly)
{
    makeCenter();
    controller->setUp();
    QList<double> rooms;
    // Records each room value the controller announces.
    QObject::connect(controller.get(), &StatusItemController::menuRoomChanged, [&](double room) { rooms.append(room); });
    // Read for a tray host, the menu is filled but never shown.
    Q_EMIT controller->menu().aboutToShow();
    // aboutToShow alone, with no menu on screen, announces no room.
    EXPECT_TRUE(rooms.isEmpty());
    // Popped up near the top of the screen, the menu announces its own height as room.
    controller->menu().popup(QPoint(1700, 30));
    ASSERT_TRUE(waitFor([&] { return !rooms.isEmpty(); }));
    EXPECT_EQ(rooms.last(), controller->menu().height());
    EXPECT_GT(rooms.last(), 0);
    controller->menu().hide();
    // Hiding announces 0, the second value.
    ASSERT_TRUE(waitFor([&] { return rooms.size() == 2; }));
    EXPECT_EQ(rooms.last(), 0);
    EXPECT_EQ(controller->menuRoom(), 0);
}

// Our own menu, open while a job runs, reads the job's progress as the pills do, not as it was
// when it opened.
TEST_F(StatusMenuTest, OurOwnOpenMenuFollowsTheJobsProgress)
{
    makeCenter();
    controller->setUp();
    const JobPtr job = runningJob();
    ASSERT_TRUE(job);
    // 0.004 shows as 0 %, the percentage being cut down.
    job->setFraction(0.004);
    controller->menu().popup(QPoint(1700, 30));
    ASSERT_TRUE(waitFor([&] { return controller->menu().isVisible(); }));
    QMenu* jobs = submenu(QStringLiteral("Active Jobs (1)"));
    ASSERT_TRUE(jobs);
    EXPECT_TRUE(jobs->actions()[0]->text().endsWith(QStringLiteral(" — 0 %"))) << jobs->actions()[0]->text().toStdString();
    job->setFraction(0.031);
    // The open menu's job line is refreshed with the icon, here from 0.031 to 3 %.
    controller->updateIcon();
    EXPECT_TRUE(jobs->actions()[0]->text().endsWith(QStringLiteral(" — 3 %"))) << jobs->actions()[0]->text().toStdString();
    controller->menu().hide();
    // Cancelled and awaited so the job does not outlive the fixture that owns its centre.
    actions->cancelJob(job->id());
    ASSERT_TRUE(waitFor([&] { return !job->isActive(); }));
}
