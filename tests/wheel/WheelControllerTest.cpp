/*
 * Exercises WheelController through fakes for the clock, screens, settings and drag source, with
 * background work held in a list so each test decides when file inspection finishes. The fixture
 * fills a Services bundle whose callbacks count refreshes, pointer nudges and inspections and
 * record every dispatch, then builds the controller from it; tests needing other callbacks change
 * the bundle and build a new controller. Each test drives the controller as a drag or a click
 * would: begin a drag or ask to show the wheel, run the queued work, request a kind, then choose,
 * drop, end the drag or advance time. Session, panel, geometry and dispatches are checked after
 * each step.
 */
#include "model/settings/SettingsDefaults.h"
#include "model/settings/SettingsKeys.h"
#include "platform/settings/SettingsStore.h"
#include "support/FakeClock.h"
#include "support/FakeDragSource.h"
#include "support/FakeScreens.h"
#include "support/WaitFor.h"
#include "wheel/DragWatcher.h"
#include "wheel/ui/WheelController.h"
#include "wheel/ui/WheelPanel.h"
#include "wheel/ui/WheelView.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// One record per dispatch call, so tests can check what ran, on which files in which order, how
// many promise receivers came along, whether Option counted and at what point.
struct Dispatched {
    QString entry;
    QList<QUrl> files;
    int promises = 0;
    bool optionHeld = false;
    QPointF point;
};

// Builds count entries whose ids are the kind's name, a dot and the index, so entries(convert, 4)
// gives convert.0 to convert.3. Tests match dispatched ids against these.
QList<WheelEntry> entries(WheelKind kind, int count)
{
    QList<WheelEntry> list;
    for (int i = 0; i < count; ++i)
        list.append(WheelEntry{QStringLiteral("%1.%2").arg(toString(kind)).arg(i),
                               QStringLiteral("Entry %1").arg(i), QStringLiteral("crop"), kind, {}});
    return list;
}

// Every file is reported as an image, whatever its extension, so only the tests that replace the
// inspector see other categories or a size.
FileInfo infoFor(const QUrl& url)
{
    FileInfo file;
    file.url = url;
    file.name = url.fileName();
    file.category = FileCategory::image;
    return file;
}

class WheelControllerTest : public ::testing::Test {
protected:
    // Every test starts from registered default settings, one 1920 by 1080 screen and the pointer
    // at (900, 500), far enough from each edge that a wheel opened there is not moved.
    void SetUp() override
    {
        // With reduced motion the wheel shows and hides without fades, so a close can be checked
        // as soon as the timeline reaches it.
        qputenv("QUORVENDA_REDUCE_MOTION", "1");
        registerDefaultSettings(store);
        screens.list = {ScreenInfo{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1050), 1}};
        screens.pointer = QPointF(900, 500);

        // The dispatch callback keeps only the URLs and the promise count. Tests compare URL
        // lists, so their order is the order the controller passed the files in.
        services.dispatch = [this](const WheelEntry& entry, const QList<FileInfo>& files,
                                   const WheelController::Promises& promises, bool option, QPointF point) {
            QList<QUrl> urls;
            for (const FileInfo& file : files)
                urls.append(file.url);
            dispatched.append({entry.id, urls, int(promises.size()), option, point});
        };
        services.screens = &screens;
        services.clock = &clock;
        services.settings = &store;
        // Content ignores the files and always offers four entries of the asked kind, so segment
        // indices 0 to 3 exist in every wheel built with it.
        services.contentSource = [](const QList<FileInfo>&, WheelKind kind) {
            return WheelContent::build(kind, entries(kind, 4), std::nullopt);
        };
        // Work is queued, not run, so nothing is inspected until a test calls finishInspection.
        // This is how tests observe the state between a drag starting and its files being known.
        services.runInBackground = [this](std::function<void()> work) { background.append(work); };
        // The counter shows how many files were read; tests reset it before a step to count only
        // that step's reads.
        services.inspect = [this](const QUrl& url) {
            ++inspected;
            return infoFor(url);
        };
        services.refreshExternalApps = [this] { ++refreshes; };
        services.nudgePointer = [this] { ++nudges; };
        // The Option key never reads as held, so any optionHeld seen in a dispatch came from the
        // drop.
        services.optionKeyDown = [] { return false; };
        controller = std::make_unique<WheelController>(services);
    }

    void TearDown() override { qunsetenv("QUORVENDA_REDUCE_MOTION"); }

    // Runs the inspections handed to the background and delivers their results.
    void finishInspection()
    {
        // The list is emptied before the tasks run, so work they queue (a second, fuller
        // inspection) waits for the next call instead of running in this one.
        const auto work = std::exchange(background, {});
        for (const auto& task : work)
            task();
        // Queued events are processed so whatever the tasks posted back reaches the controller
        // before the test checks it.
        QCoreApplication::processEvents();
    }

    // The fake clock moves first and the controller's timeline is then stepped, so delayed closes
    // fire only when a test advances time. Advancing 340 then 10 reaches a 350 millisecond delay
    // exactly.
    void advance(qint64 ms)
    {
        clock.advance(ms);
        controller->timeline().advance();
    }

    // Reads from the content shown at call time, so the same index names a different entry after
    // the kind changes.
    WheelSegmentModel segment(int index) const
    {
        return controller->view().content()->segments.at(index);
    }

    // Builds a drop with no promise receivers; tests that need receivers append them afterwards.
    WheelDrop dropOf(const QList<QUrl>& urls, QPointF point, bool option = false) const
    {
        WheelDrop drop;
        drop.urls = urls;
        drop.point = point;
        drop.optionHeld = option;
        return drop;
    }

    // Two JPEGs and a PNG; tests use different subsets to tell sessions apart and to check file
    // order in dispatches.
    const QUrl a = QUrl::fromLocalFile(QStringLiteral("/tmp/wheel/a.jpg"));
    const QUrl b = QUrl::fromLocalFile(QStringLiteral("/tmp/wheel/b.jpg"));
    const QUrl c = QUrl::fromLocalFile(QStringLiteral("/tmp/wheel/c.png"));

    SettingsStore store{QString()};
    FakeClock clock;
    FakeScreens screens;
    QList<std::function<void()>> background;
    QList<Dispatched> dispatched;
    int inspected = 0;
    int refreshes = 0;
    int nudges = 0;
    // Kept as a member so tests can change single callbacks and build a new controller from the
    // changed bundle.
    WheelController::Services services;
    std::unique_ptr<WheelController> controller;
};

} // namespace

TEST_F(WheelControllerTest, AKindAskedForBeforeTheSessionOpensOnceItExists)
{
    // Starting a drag queues the inspection of both files and asks once for external apps to be
    // refreshed.
    controller->dragBegan({a, b}, {});
    EXPECT_EQ(refreshes, 1);
    // The kind is remembered as pending because no session exists until the files are known.
    controller->requestWheel(WheelKind::tools);
    EXPECT_FALSE(controller->session());
    EXPECT_EQ(controller->pendingKind(), WheelKind::tools);
    EXPECT_FALSE(controller->isPanelVisible());

    // It opens where the pointer is when the files are known, kept off the edge.
    screens.pointer = QPointF(30, 600);
    finishInspection();
    ASSERT_TRUE(controller->session());
    EXPECT_EQ(controller->session()->files().size(), 2);
    EXPECT_EQ(controller->currentKind(), WheelKind::tools);
    EXPECT_FALSE(controller->pendingKind());
    EXPECT_TRUE(controller->isPanelVisible());
    EXPECT_EQ(controller->mode(), WheelController::Mode::drag);
    EXPECT_FALSE(controller->panel().isClickMode());
    // The wheel is 516 points across, so its centre stays at least 258 from each edge: x 30
    // becomes 258 and y 600 stays.
    EXPECT_EQ(controller->wheelCenter(), QPointF(258, 600));
    EXPECT_EQ(nudges, 1);
    EXPECT_EQ(controller->view().sourceLabel(), QStringLiteral("2 FILES"));
    // The panel is the 516-point square around the centre, in Qt's coordinates.
    EXPECT_EQ(controller->panel().geometry(), QRect(0, 1080 - 342 - 516, 516, 516));
    // Inside the panel the wheel sits at the middle of its 516-point square.
    EXPECT_EQ(controller->view().wheelGeometry().center, QPointF(258, 258));

    // Another trigger switches in place: no move, no second open.
    int opens = 0;
    // Connected after the first open, so the counter sees only opens caused by the switch below.
    QObject::connect(controller.get(), &WheelController::wheelOpened, [&] { ++opens; });
    // Moving the pointer before switching shows the centre is not recomputed.
    screens.pointer = QPointF(1200, 300);
    controller->requestWheel(WheelKind::actions);
    EXPECT_EQ(controller->currentKind(), WheelKind::actions);
    EXPECT_EQ(controller->view().content()->kind, WheelKind::actions);
    EXPECT_EQ(controller->wheelCenter(), QPointF(258, 600));
    EXPECT_EQ(opens, 0);
    EXPECT_EQ(nudges, 1);

    // A drag that ends before its files are known never gets a session, nor its wheel.
    controller->closeWheel(false);
    controller->dragBegan({c}, {});
    controller->requestWheel(WheelKind::convert);
    // The drag ends while its inspection is still queued; running it afterwards must not create a
    // session.
    controller->dragEnded();
    finishInspection();
    EXPECT_FALSE(controller->session());
    EXPECT_FALSE(controller->isPanelVisible());

    // Promises only: the session is made at once from the placeholders.
    FileInfo promised = infoFor(QUrl::fromLocalFile(QStringLiteral("/tmp/promises/x.png")));
    promised.isPromise = true;
    // With only promises, no files need reading, so the session exists at once and nothing is
    // queued.
    controller->dragBegan({}, {promised});
    ASSERT_TRUE(controller->session());
    EXPECT_TRUE(background.isEmpty());
}

TEST_F(WheelControllerTest, AKeyboardChoiceDuringADragDispatchesOnceAndTheDropOnlyCloses)
{
    controller->dragBegan({a, b}, {});
    finishInspection();
    controller->requestWheel(WheelKind::convert);
    ASSERT_TRUE(controller->isPanelVisible());

    // Keys do nothing unless keyboard use while dragging is on.
    controller->handleKeyWhileDragging(124);
    EXPECT_TRUE(controller->view().target().isNone());

    // The setting is turned on and a new drag opens the wheel afresh before the keys are tried
    // again.
    store.setValue(SettingsKey::keyboardWhileDragging, true);
    controller->closeWheel(false);
    controller->dragBegan({a, b}, {});
    finishInspection();
    controller->requestWheel(WheelKind::convert);
    // From no target: right gives the first segment; then 1, 2 and back to 1.
    for (int key : {124, 124, 125, 123})
        controller->handleKeyWhileDragging(key);
    EXPECT_EQ(controller->view().target(), WheelTarget::inner(1));
    // The dispatch point is the pointer position at the moment of the choice, as the expected
    // point shows.
    screens.pointer = QPointF(910, 520);
    controller->handleKeyWhileDragging(36);
    ASSERT_EQ(dispatched.size(), 1);
    EXPECT_EQ(dispatched[0].entry, QStringLiteral("convert.1"));
    EXPECT_EQ(dispatched[0].files, (QList<QUrl>{a, b}));
    EXPECT_EQ(dispatched[0].promises, 0);
    EXPECT_FALSE(dispatched[0].optionHeld);
    EXPECT_EQ(dispatched[0].point, QPointF(910, 520));
    // The controller remembers the choice for the rest of the drag so the drop below does not run
    // an entry again.
    EXPECT_TRUE(controller->dragChoiceMade());
    // Still there, nearly invisible, until the drag ends; more keys do nothing.
    EXPECT_TRUE(controller->isPanelVisible());
    EXPECT_EQ(controller->currentKind(), WheelKind::convert);
    // A key after the choice is ignored even though the panel is still shown.
    controller->handleKeyWhileDragging(76);
    EXPECT_EQ(dispatched.size(), 1);

    // The drop that follows, even with Option, runs nothing a second time.
    controller->performChoice(segment(2), dropOf({a, b}, QPointF(910, 520), true));
    EXPECT_EQ(dispatched.size(), 1);
    EXPECT_FALSE(controller->isPanelVisible());
    EXPECT_FALSE(controller->currentKind());
    EXPECT_FALSE(controller->session());
    EXPECT_FALSE(controller->dragChoiceMade());
}

TEST_F(WheelControllerTest, TheWheelCloses350MillisecondsAfterTheDragEnds)
{
    controller->dragBegan({a, b}, {});
    finishInspection();
    controller->requestWheel(WheelKind::convert);
    ASSERT_TRUE(controller->isPanelVisible());
    // The token identifies the current drag; ending the drag advances it, presumably so late
    // results of the old one can be told apart.
    const int token = controller->sessionToken();

    controller->dragEnded();
    EXPECT_EQ(controller->sessionToken(), token + 1);
    EXPECT_TRUE(controller->isClosePending());
    // At 340 milliseconds the panel and session are still there; the next 10 reach 350 and close
    // both.
    advance(340);
    EXPECT_TRUE(controller->isPanelVisible());
    EXPECT_TRUE(controller->session());
    advance(10);
    EXPECT_FALSE(controller->isPanelVisible());
    EXPECT_FALSE(controller->currentKind());
    EXPECT_FALSE(controller->session());
    // Closing on a timeout runs no entry.
    EXPECT_TRUE(dispatched.isEmpty());

    // A drop inside the delay is still taken, and closes at once: the delayed close is off.
    // Other files than the session's are inspected afresh; the point and Option are the drop's.
    controller->dragBegan({a, b}, {});
    finishInspection();
    controller->requestWheel(WheelKind::convert);
    controller->dragEnded();
    advance(100);
    // Reset so the count below covers only the drop's inspections.
    inspected = 0;
    // The drop's files, c and a, differ from the session's a and b, so both are read again, even
    // a, and they are dispatched in the drop's order.
    controller->performChoice(segment(3), dropOf({c, a}, QPointF(700, 400), true));
    EXPECT_FALSE(controller->isClosePending());
    EXPECT_FALSE(controller->isPanelVisible());
    ASSERT_EQ(dispatched.size(), 1);
    EXPECT_EQ(dispatched[0].entry, QStringLiteral("convert.3"));
    EXPECT_EQ(dispatched[0].files, (QList<QUrl>{c, a}));
    EXPECT_EQ(inspected, 2);
    EXPECT_TRUE(dispatched[0].optionHeld);
    EXPECT_EQ(dispatched[0].point, QPointF(700, 400));

    // The same files as the session's keep their known details; a drop on More runs nothing.
    controller->dragBegan({a, b}, {});
    finishInspection();
    controller->requestWheel(WheelKind::convert);
    inspected = 0;
    // b and a are the session's files in another order, so none are read and the session's order
    // a, b is dispatched.
    controller->performChoice(segment(0), dropOf({b, a}, QPointF(1, 2)));
    EXPECT_EQ(inspected, 0);
    EXPECT_EQ(dispatched.last().files, (QList<QUrl>{a, b}));
    controller->dragBegan({a}, {});
    finishInspection();
    controller->requestWheel(WheelKind::convert);
    // The More segment runs nothing yet still closes the wheel; the dispatch count stays at the
    // two made above.
    controller->performChoice(WheelSegmentModel::more(), dropOf({a}, QPointF(1, 2)));
    EXPECT_EQ(dispatched.size(), 2);
    EXPECT_FALSE(controller->isPanelVisible());

    // A new drag within the delay is not closed by the last drag's pending close.
    controller->dragBegan({a}, {});
    finishInspection();
    controller->requestWheel(WheelKind::convert);
    controller->dragEnded();
    // The new drag starts 200 milliseconds after the last ended; 300 more take the clock 500 past
    // that end, beyond the 350 delay, and the new wheel is still open with its two files.
    advance(200);
    controller->dragBegan({b, c}, {});
    EXPECT_FALSE(controller->isClosePending());
    finishInspection();
    advance(300);
    controller->requestWheel(WheelKind::tools);
    EXPECT_EQ(controller->currentKind(), WheelKind::tools);
    EXPECT_EQ(controller->session()->files().size(), 2);
    controller->closeWheel(false);

    // With motion, the close fades out first and then orders the panel out.
    qunsetenv("QUORVENDA_REDUCE_MOTION");
    controller->dragBegan({a}, {});
    finishInspection();
    controller->requestWheel(WheelKind::convert);
    controller->dragEnded();
    advance(350);
    // The kind is cleared as soon as the delay runs out, while the panel is hidden only once the
    // fade finishes.
    EXPECT_FALSE(controller->currentKind());
    EXPECT_TRUE(waitFor([&] { return !controller->isPanelVisible(); }, 5000));
    // After hiding, the panel's opacity is back at 1.
    EXPECT_DOUBLE_EQ(controller->panel().windowOpacity(), 1.0);
}

TEST_F(WheelControllerTest, ClickModeOpensForGivenFilesAndAClickOutsideCloses)
{
    // An empty file list opens nothing.
    controller->showWheel({}, WheelKind::convert);
    EXPECT_FALSE(controller->isPanelVisible());

    // The point (10, 10) is moved to (258, 258) to keep the wheel on screen; the top edge is then
    // 1080 - (258 + 258) = 564 from the top, the bottom of the screen.
    controller->showWheel({a, c}, WheelKind::convert, QPointF(10, 10));
    finishInspection();
    ASSERT_TRUE(controller->isPanelVisible());
    EXPECT_EQ(controller->mode(), WheelController::Mode::click);
    EXPECT_TRUE(controller->panel().isClickMode());
    EXPECT_TRUE(controller->session()->isClickMode());
    EXPECT_EQ(controller->wheelCenter(), QPointF(258, 258));
    EXPECT_EQ(controller->panel().geometry(), QRect(0, 1080 - 516, 516, 516));
    // Click mode does not nudge the pointer.
    EXPECT_EQ(nudges, 0);

    // A drag elsewhere does not disturb it: its triggers and its end are ignored.
    controller->dragBegan({b}, {});
    finishInspection();
    controller->requestWheel(WheelKind::tools);
    controller->dragEnded();
    advance(1000);
    EXPECT_EQ(controller->currentKind(), WheelKind::convert);
    EXPECT_EQ(controller->session()->files().size(), 2);

    // A click on a segment runs it with the given files at the pointer.
    screens.pointer = QPointF(300, 260);
    // Emitting the view's signal stands for a click on that segment.
    Q_EMIT controller->view().segmentChosen(segment(1));
    ASSERT_EQ(dispatched.size(), 1);
    EXPECT_EQ(dispatched[0].entry, QStringLiteral("convert.1"));
    EXPECT_EQ(dispatched[0].files, (QList<QUrl>{a, c}));
    EXPECT_EQ(dispatched[0].point, QPointF(300, 260));
    EXPECT_FALSE(controller->isPanelVisible());
    // After the choice the controller is back in drag mode, ready for the next drag.
    EXPECT_EQ(controller->mode(), WheelController::Mode::drag);

    // Without a point the pointer is used; a click outside the popup closes it.
    screens.pointer = QPointF(1000, 600);
    // Without a point the pointer (1000, 600) is used as it stands: 1000 ± 258 and 600 ± 258 all
    // fall on the screen.
    controller->showWheel({a}, WheelKind::actions);
    finishInspection();
    ASSERT_TRUE(controller->isPanelVisible());
    EXPECT_EQ(controller->wheelCenter(), QPointF(1000, 600));
    WheelPanel& panel = controller->panel();
    // A press at (-40, -40) in the panel's coordinates lies outside it, the click that dismisses a
    // popup.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(-40, -40), panel.mapToGlobal(QPointF(-40, -40)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&panel, &press);
    EXPECT_FALSE(controller->isPanelVisible());
    EXPECT_FALSE(controller->currentKind());
    EXPECT_FALSE(controller->session());
    EXPECT_EQ(controller->mode(), WheelController::Mode::drag);
    // Dismissing runs nothing; the one dispatch is the earlier click.
    EXPECT_EQ(dispatched.size(), 1);
}

TEST_F(WheelControllerTest, ClickModeInspectsItsFilesInTheBackgroundAndOpensWhereAsked)
{
    int opens = 0;
    QObject::connect(controller.get(), &WheelController::wheelOpened, [&] { ++opens; });

    // Opening a PDF to look inside may take a while: none of it on the calling thread.
    screens.pointer = QPointF(900, 500);
    // Both files go into a single background task; nothing is read on this thread and the panel
    // waits.
    controller->showWheel({a, c}, WheelKind::convert);
    EXPECT_EQ(inspected, 0);
    EXPECT_EQ(background.size(), 1);
    EXPECT_TRUE(controller->isClickWheelPending());
    EXPECT_FALSE(controller->isPanelVisible());
    EXPECT_EQ(refreshes, 1);

    // Meanwhile a drag elsewhere neither takes over nor ends the wait.
    controller->dragBegan({b}, {});
    controller->requestWheel(WheelKind::tools);
    controller->dragEnded();
    EXPECT_EQ(background.size(), 1);

    // It opens where the pointer was when asked, with its own files.
    screens.pointer = QPointF(100, 100);
    finishInspection();
    EXPECT_EQ(inspected, 2);
    EXPECT_FALSE(controller->isClickWheelPending());
    ASSERT_TRUE(controller->isPanelVisible());
    EXPECT_EQ(controller->mode(), WheelController::Mode::click);
    EXPECT_TRUE(controller->panel().isClickMode());
    EXPECT_EQ(controller->currentKind(), WheelKind::convert);
    EXPECT_EQ(controller->wheelCenter(), QPointF(900, 500));
    EXPECT_EQ(controller->view().sourceLabel(), QStringLiteral("2 FILES"));
    EXPECT_TRUE(controller->session()->isClickMode());
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(nudges, 0);
    controller->closeWheel(false);

    // A second request while the first is inspected wins; only it says it opened.
    QStringList told;
    // Both requests are made before either inspection runs; only the second one's callback and
    // open signal are expected once the work is done.
    controller->showWheel({a}, WheelKind::convert, QPointF(400, 400), [&] { told << "first"; });
    controller->showWheel({b, c}, WheelKind::actions, QPointF(600, 600), [&] { told << "second"; });
    EXPECT_TRUE(told.isEmpty());
    finishInspection();
    EXPECT_EQ(told, QStringList{"second"});
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(controller->currentKind(), WheelKind::actions);
    EXPECT_EQ(controller->wheelCenter(), QPointF(600, 600));
    ASSERT_TRUE(controller->session());
    EXPECT_EQ(controller->session()->files().size(), 2);

    // Closed before its files are known: nothing opens later, and drags work again.
    controller->showWheel({a}, WheelKind::convert, std::nullopt, [&] { told << "closed"; });
    controller->closeWheel(false);
    EXPECT_FALSE(controller->isClickWheelPending());
    finishInspection();
    EXPECT_EQ(told, QStringList{"second"});
    EXPECT_FALSE(controller->isPanelVisible());
    EXPECT_FALSE(controller->session());
    EXPECT_EQ(opens, 2);
    // Drags are handled again once no click wheel is waiting.
    controller->dragBegan({b}, {});
    controller->requestWheel(WheelKind::tools);
    finishInspection();
    EXPECT_EQ(controller->mode(), WheelController::Mode::drag);
    EXPECT_EQ(controller->currentKind(), WheelKind::tools);
    controller->closeWheel(false);

    // Files that come after the controller is gone are dropped.
    controller->showWheel({a}, WheelKind::convert);
    // The controller is destroyed with its inspection still queued; running the task afterwards
    // must deliver nothing to it.
    controller.reset();
    finishInspection();
}

TEST_F(WheelControllerTest, TheFirstDragEntryRebuildsTheWheelFromTheRealFiles)
{
    FileInfo promised = infoFor(QUrl::fromLocalFile(QStringLiteral("/tmp/promises/x.png")));
    promised.isPromise = true;
    // The session starts from a promise placeholder; reloading from the drag's real files replaces
    // it with three files while keeping the kind.
    controller->dragBegan({}, {promised});
    controller->requestWheel(WheelKind::convert);
    ASSERT_TRUE(controller->isPanelVisible());

    controller->reloadFromDrag(dropOf({a, b, c}, QPointF(900, 500)));
    ASSERT_TRUE(controller->session());
    EXPECT_EQ(controller->session()->files().size(), 3);
    EXPECT_EQ(controller->view().sourceLabel(), QStringLiteral("3 FILES"));
    EXPECT_EQ(controller->currentKind(), WheelKind::convert);

    // The same files again change nothing.
    WheelSession* session = controller->session();
    // The same three files in another order keep the same session object.
    controller->reloadFromDrag(dropOf({c, b, a}, QPointF(900, 500)));
    EXPECT_EQ(controller->session(), session);

    // A drop of promises hands the receivers and the placeholders on.
    controller->closeWheel(false);
    controller->dragBegan({}, {promised});
    controller->requestWheel(WheelKind::convert);
    WheelDrop drop = dropOf({}, QPointF(5, 6));
    // A null receiver counts as one promise; the dispatch carries the placeholder's URL and that
    // one receiver.
    drop.promises.append(nullptr);
    controller->performChoice(segment(0), drop);
    ASSERT_EQ(dispatched.size(), 1);
    EXPECT_EQ(dispatched[0].files, (QList<QUrl>{promised.url}));
    EXPECT_EQ(dispatched[0].promises, 1);
}

TEST_F(WheelControllerTest, TheWheelOpensOnWhatNamesTellAndTakesWhatInspectionFinds)
{
    const QUrl song = QUrl::fromLocalFile(QStringLiteral("/tmp/wheel/song.mp4"));
    int described = 0;
    // Describing by name fills in file details from the URL alone, so the wheel can open before
    // the files are read.
    services.describeByName = [&](const QUrl& url) -> std::optional<FileInfo> {
        ++described;
        // A name without an extension tells nothing: such a file is inspected at once.
        if (!url.fileName().contains(QLatin1Char('.')))
            return std::nullopt;
        FileInfo file = infoFor(url);
        if (url == song)
            file.category = FileCategory::video;
        return file;
    };
    // Inspection finds sound only in the song and gives every file size 7, which tells an
    // inspected file from a described one.
    services.inspect = [&](const QUrl& url) {
        ++inspected;
        FileInfo file = infoFor(url);
        if (url == song)
            file.category = FileCategory::audio; // only sound inside
        file.size = 7;
        return file;
    };
    // Two entries while a video is among the files, one for sound.
    services.contentSource = [](const QList<FileInfo>& files, WheelKind kind) {
        const bool sound = std::any_of(files.begin(), files.end(),
                                       [](const FileInfo& f) { return f.category == FileCategory::audio; });
        return WheelContent::build(kind, entries(kind, sound ? 1 : 2), std::nullopt);
    };
    QList<QUrl> received;
    // Every dispatched file must carry the inspected size, so a dispatch made from names alone
    // fails here.
    services.dispatch = [&](const WheelEntry&, const QList<FileInfo>& files, const WheelController::Promises&,
                            bool, QPointF) {
        for (const FileInfo& file : files) {
            EXPECT_EQ(file.size, 7) << "dispatched before inspection";
            received.append(file.url);
        }
    };
    // A new controller is needed so it is built from the changed callbacks.
    controller = std::make_unique<WheelController>(services);
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/tmp/wheel/Folder"));

    controller->dragBegan({song, a, folder}, {});
    controller->requestWheel(WheelKind::convert);
    // The first batch reads only the folder, whose name has no extension; the wheel opens on the
    // names, the song still counted as video, so two entries show.
    finishInspection();
    // Open on the names, the nameless one inspected already, the others still to come.
    ASSERT_TRUE(controller->isPanelVisible());
    EXPECT_EQ(described, 3);
    EXPECT_EQ(inspected, 1);
    EXPECT_EQ(controller->view().content()->segments.size(), 2);
    ASSERT_EQ(background.size(), 1);

    // The second batch reads the song and a, bringing the count to 3; the song turns out to be
    // sound, so the content is rebuilt with one entry and the panel stays open.
    finishInspection();
    EXPECT_EQ(inspected, 3);
    EXPECT_TRUE(controller->isPanelVisible());
    EXPECT_EQ(controller->view().content()->segments.size(), 1);
    EXPECT_EQ(controller->session()->files().first().category, FileCategory::audio);
    EXPECT_EQ(controller->sessionToken(), 1);

    // A drag that ended before the inspection came back keeps nothing of it.
    controller->dragEnded();
    advance(1000);
    controller->dragBegan({song}, {});
    controller->requestWheel(WheelKind::convert);
    finishInspection();
    ASSERT_TRUE(controller->isPanelVisible());
    controller->dragEnded();
    advance(1000);
    EXPECT_FALSE(controller->isPanelVisible());
    finishInspection();
    EXPECT_FALSE(controller->session());

    // A choice made before the inspection came back dispatches the files inspected.
    controller->dragBegan({song, a}, {});
    controller->requestWheel(WheelKind::convert);
    finishInspection();
    ASSERT_TRUE(controller->isPanelVisible());
    const int before = inspected;
    // Choosing while the fuller reading is still queued makes the controller read song and a
    // itself before dispatching, as the count of two more reads shows.
    controller->performChoice(segment(0), std::nullopt);
    EXPECT_EQ(received, QList<QUrl>({song, a}));
    EXPECT_EQ(inspected, before + 2);
    // The queued reading then finds no session to update.
    finishInspection();
    EXPECT_FALSE(controller->session());
}

TEST_F(WheelControllerTest, PreparingAtLaunchLeavesNothingBehindAndNeverTouchesAShownWheel)
{
    // Preparing creates the panel's native window without showing it or loading any content.
    controller->prepare();
    EXPECT_TRUE(controller->panel().testAttribute(Qt::WA_WState_Created));
    EXPECT_FALSE(controller->isPanelVisible());
    EXPECT_FALSE(controller->session());
    EXPECT_FALSE(controller->view().content());
    EXPECT_TRUE(controller->view().sourceLabel().isEmpty());

    // The first drag after it opens as any other.
    controller->dragBegan({a, c}, {});
    controller->requestWheel(WheelKind::tools);
    finishInspection();
    ASSERT_TRUE(controller->isPanelVisible());
    EXPECT_EQ(controller->view().content()->kind, WheelKind::tools);
    EXPECT_EQ(controller->view().sourceLabel(), QStringLiteral("2 FILES"));

    // Preparing again while a wheel is shown leaves its content and label alone.
    controller->prepare();
    EXPECT_TRUE(controller->isPanelVisible());
    EXPECT_EQ(controller->view().content()->kind, WheelKind::tools);
    EXPECT_EQ(controller->view().sourceLabel(), QStringLiteral("2 FILES"));
}

TEST_F(WheelControllerTest, AWheelOpenedOnKindsDispatchesWhatAWheelOpenedOnEveryFileDoes)
{
    const QUrl upper = QUrl::fromLocalFile(QStringLiteral("/tmp/wheel/B.JPG"));
    const QUrl bare = QUrl::fromLocalFile(QStringLiteral("/tmp/wheel/README"));
    const QList<QUrl> urls{a, upper, bare, b, c};
    // Every inspected file gets size 7, the mark of a file that was read.
    services.inspect = [this](const QUrl& url) {
        ++inspected;
        FileInfo file = infoFor(url);
        file.size = 7;
        return file;
    };
    // The registry decides, from the kinds.
    services.contentSource = {};
    QList<QList<FileInfo>> received;
    services.dispatch = [&](const WheelEntry&, const QList<FileInfo>& files, const WheelController::Promises&,
                            bool, QPointF) { received.append(files); };
    // Runs one drag with one way of describing files: by a summary of kinds, or by per-file
    // details from names. It returns the offer first shown and makes one choice.
    const auto choose = [&](bool summarized, bool refined) {
        WheelController::Services own = services;
        if (summarized) {
            // The summary reads from disk only names that tell nothing; README has no extension,
            // so exactly one read is expected.
            own.summarize = [inspect = services.inspect](const QList<QUrl>& list) {
                return SelectionSummary::fromNames(list, inspect);
            };
            // Never taken here: one name tells nothing.
            own.summarizeByNames = [](const QList<QUrl>& list) { return SelectionSummary::fromNamesAlone(list); };
        } else {
            // A name that yields a format is described without reading; other names fall back to
            // inspection.
            own.describeByName = [](const QUrl& url) -> std::optional<FileInfo> {
                FileInfo file = fileInfoFromName(url);
                return file.format ? std::optional(file) : std::nullopt;
            };
        }
        controller = std::make_unique<WheelController>(own);
        // Tasks left from the previous controller are dropped so they do not add to this run's
        // read count.
        background.clear();
        inspected = 0;
        controller->dragBegan(urls, {});
        controller->requestWheel(WheelKind::convert);
        finishInspection();
        EXPECT_TRUE(controller->isPanelVisible());
        // Only the name that tells nothing was read from the disk.
        EXPECT_EQ(inspected, 1);
        EXPECT_EQ(controller->session()->fileCount(), urls.size());
        // A wheel opened on a summary holds counts of kinds, not the files themselves.
        EXPECT_EQ(controller->session()->selection().hasFiles(), !summarized);
        EXPECT_EQ(controller->view().sourceLabel(), QStringLiteral("5 FILES"));
        // A copy is taken before any refinement, so the comparison is of what was first shown.
        const WheelContent shown = *controller->view().content();
        // With refined set, the full reading finishes before the choice; otherwise the choice
        // comes first and must read the files itself.
        if (refined)
            finishInspection();
        EXPECT_FALSE(shown.segments.isEmpty());
        const QJsonObject offer = shown.toJson();
        if (!shown.segments.isEmpty())
            controller->performChoice(segment(0), std::nullopt);
        return offer;
    };

    for (const bool refined : {false, true}) {
        received.clear();
        const QJsonObject byKinds = choose(true, refined);
        const QJsonObject byFiles = choose(false, refined);
        // Both ways must offer the same content and dispatch the same five files in drag order,
        // each with the inspected size.
        EXPECT_EQ(byKinds, byFiles);
        ASSERT_EQ(received.size(), 2);
        EXPECT_EQ(received[0], received[1]);
        ASSERT_EQ(received[0].size(), urls.size());
        for (qsizetype i = 0; i < urls.size(); ++i) {
            EXPECT_EQ(received[0][i].url, urls[i]);
            EXPECT_EQ(received[0][i].size, 7) << "dispatched before inspection";
        }
    }
}

TEST_F(WheelControllerTest, NamesThatAllTellTheirKindOpenTheWheelWithoutWaitingForAnotherThread)
{
    services.contentSource = {};
    // Every name here has an extension, so a summary from names alone is enough to make the
    // session on the spot.
    services.summarizeByNames = [](const QList<QUrl>& list) { return SelectionSummary::fromNamesAlone(list); };
    controller = std::make_unique<WheelController>(services);
    controller->dragBegan({a, b, c}, {});
    ASSERT_TRUE(controller->session());
    // Opens on the spot; only the full reading waits.
    controller->requestWheel(WheelKind::convert);
    ASSERT_TRUE(controller->isPanelVisible());
    EXPECT_EQ(inspected, 0);
    EXPECT_EQ(controller->session()->fileCount(), 3);
    EXPECT_EQ(controller->view().sourceLabel(), QStringLiteral("3 FILES"));
    // The one queued task is the full reading; running it reads all three files.
    EXPECT_EQ(background.size(), 1);
    finishInspection();
    EXPECT_EQ(inspected, 3);
    EXPECT_EQ(controller->session()->files().first().name, QStringLiteral("a.jpg"));

    // A drag that ended before the full reading keeps nothing of it.
    controller->dragEnded();
    advance(1000);
    controller->dragBegan({a, c}, {});
    // The new drag queues its own full reading, which runs only after that drag has ended and must
    // leave no session.
    ASSERT_EQ(background.size(), 1);
    controller->dragEnded();
    finishInspection();
    EXPECT_FALSE(controller->session());
}

// A drag's wheel lives no longer than its drag: asked for as the drag ends, it stays shut, and a
// press on it, which no window hears while a drag holds the pointer, closes it.
TEST_F(WheelControllerTest, ADragsWheelGoesWithItsDragAndAPressOnItClosesIt)
{
    // The watcher takes ownership of the source; the raw pointer stays valid for driving it
    // because the watcher lives to the end of the test.
    auto* source = new FakeDragSource;
    DragWatcher watcher(std::unique_ptr<DragEventSource>(source), store, clock);
    watcher.start();
    controller->attach(watcher);
    // Press, taking the selection and answering with a file make the watcher see a file drag, once
    // the queued work has run.
    source->press();
    source->takeSelection();
    source->answer(QList<QUrl>{a});
    finishInspection();
    ASSERT_TRUE(watcher.isFileDragActive());
    controller->requestWheel(WheelKind::convert);
    ASSERT_TRUE(controller->isPanelVisible());

    const QPointF at(5, 5);
    // The press is sent straight to the view, as the test's opening comment notes no window would
    // receive it during a drag.
    QMouseEvent press(QEvent::MouseButtonPress, at, controller->view().mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&controller->view(), &press);
    EXPECT_FALSE(controller->isPanelVisible());
    EXPECT_FALSE(controller->currentKind().has_value());

    source->press();
    source->takeSelection();
    source->answer(QList<QUrl>{b});
    finishInspection();
    controller->requestWheel(WheelKind::tools);
    ASSERT_TRUE(controller->isPanelVisible());
    // Asking for a wheel right after the release leaves it shut, even with a second past.
    source->release();
    controller->requestWheel(WheelKind::convert);
    advance(1000);
    EXPECT_FALSE(controller->isPanelVisible());
    EXPECT_FALSE(controller->currentKind().has_value());
}
