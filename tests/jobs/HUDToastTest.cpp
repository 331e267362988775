/*
 * Tests the HUD toast: its panel's width, line count and place on narrow and wide screens, and
 * whether it lets mouse clicks through. They also cover its click action and how it behaves when
 * the test-harness variable is set. Toasts are made with `new` and watched through `QPointer`,
 * because a dismissed toast goes away by itself. `waitFor` spins until the pointer becomes null.
 */
#include "jobs/HudGeometry.h"
#include "jobs/ui/HUDToast.h"
#include "jobs/ui/ToastView.h"

#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>

using namespace qv;
using qv::test::waitFor;

namespace {

} // namespace

TEST(HUDToast, StaysWithinItsWidthAndAboveTheBottomOfTheScreen)
{
    // The first rectangle is the whole screen; the second is the usable area, starting 40 below
    // its top.
    const ScreenInfo narrow{QRectF(0, 0, 500, 800), QRectF(0, 40, 500, 760)};
    const QString longText = QStringLiteral("This sentence goes on and on ").repeated(12);
    QPointer<HUDToast> toast = new HUDToast(longText, QStringLiteral("exclamationmark.triangle"), narrow, 800);
    const QRect frame = toast->panel()->geometry();
    EXPECT_LE(frame.width(), 420);
    EXPECT_GT(frame.width(), 300);
    // Twelve copies of a sentence at this width wrap onto three lines.
    EXPECT_EQ(toast->view()->lineCount(), 3);
    // `QRect::bottom()` is the last row, so `+1` gives the lower edge. That edge must be at 800 -
    // 40 - 72 = 688.
    EXPECT_EQ(frame.bottom() + 1, 800 - 40 - 72);
    // On a 500-wide screen the panel is centred at x = 250, give or take a pixel.
    EXPECT_NEAR(frame.center().x(), 250, 1);
    // A toast with no action lets clicks pass through to what lies beneath it.
    EXPECT_TRUE(toast->panel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(toast->view()->isClickable());
    toast->dismiss(false);
    // The toast deletes itself after `dismiss`, so the wait ends when the `QPointer` becomes null.
    EXPECT_TRUE(waitFor([&] { return toast.isNull(); }));

    const ScreenInfo wide{QRectF(0, 0, 2560, 1440), QRectF(0, 0, 2560, 1440)};
    QPointer<HUDToast> wideToast = new HUDToast(longText, QStringLiteral("info.circle"), wide, 1440);
    EXPECT_LE(wideToast->panel()->width(), 520);
    EXPECT_GT(wideToast->panel()->width(), 420);
    QPointer<HUDToast> shortToast = new HUDToast(QStringLiteral("Hi"), QStringLiteral("info.circle"), wide, 1440);
    // A two-letter toast shrinks to its text rather than keeping the long toast's width.
    EXPECT_LT(shortToast->panel()->width(), 120);
    EXPECT_EQ(shortToast->view()->lineCount(), 1);
    // These two are dismissed but not waited for.
    wideToast->dismiss(false);
    shortToast->dismiss(false);
}

TEST(HUDToast, AClickRunsTheActionOnceAndTakesTheToastAway)
{
    const ScreenInfo screen{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080)};
    int runs = 0;
    QPointer<HUDToast> toast =
        new HUDToast(QStringLiteral("Moved 2 items"), QStringLiteral("folder"), screen, 1080, [&] { ++runs; });
    EXPECT_TRUE(toast->view()->isClickable());
    EXPECT_FALSE(toast->panel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // After `present`, a dismissal is pending.
    toast->present(10);
    EXPECT_TRUE(toast->dismissPending());
    toast->click();
    // The second click must not run the action again.
    toast->click();
    EXPECT_EQ(runs, 1);
    // A click drops the pending timed dismissal and removes the toast at once.
    EXPECT_FALSE(toast->dismissPending());
    EXPECT_TRUE(waitFor([&] { return toast.isNull(); }));
}

TEST(HUDToast, UnderTheTestHarnessNothingIsShownButTheOldToastGoes)
{
    // The variable's old value and whether it was set are saved, so the guard can restore it
    // exactly, even if a check fails early.
    const QByteArray before = qgetenv("QUORVENDA_TEST_HARNESS");
    const bool wasSet = qEnvironmentVariableIsSet("QUORVENDA_TEST_HARNESS");
    qputenv("QUORVENDA_TEST_HARNESS", "1");
    const auto restore = qScopeGuard([&] {
        if (wasSet)
            qputenv("QUORVENDA_TEST_HARNESS", before);
        else
            qunsetenv("QUORVENDA_TEST_HARNESS");
    });
    const ScreenInfo screen{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080)};
    QPointer<HUDToast> old = new HUDToast(QStringLiteral("Old"), QStringLiteral("info.circle"), screen, 1080);
    old->present(3);
    // This call goes through the static `showToast`, not a toast made by the test.
    HUDToast::showToast(Toast{QStringLiteral("First"), QStringLiteral("info.circle"), 3.0, {}});
    // Under the harness no toast is shown; its text is kept as the pending announcement.
    EXPECT_EQ(HUDToast::current(), nullptr);
    EXPECT_EQ(HUDToast::pendingAnnouncement(), QStringLiteral("First"));
    // The toast that was already up loses its timed dismissal and is deleted instead.
    EXPECT_FALSE(old->dismissPending());
    EXPECT_TRUE(waitFor([&] { return old.isNull(); }));
    HUDToast::showToast(Toast{QStringLiteral("Second"), QStringLiteral("info.circle"), 3.0, {}});
    // A later toast replaces the pending announcement rather than adding to it.
    EXPECT_EQ(HUDToast::pendingAnnouncement(), QStringLiteral("Second"));
}

TEST(HUDToast, AScreenReaderTakesTheToastForANotificationThatSaysItsText)
{
    const ScreenInfo screen{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080)};
    QPointer<HUDToast> toast = new HUDToast(QStringLiteral("Moved 2 items"), QStringLiteral("folder"), screen, 1080);
    // The view, not the panel, is what a screen reader is given.
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(toast->view());
    ASSERT_TRUE(told);
    EXPECT_EQ(told->role(), QAccessible::Notification);
    EXPECT_EQ(told->text(QAccessible::Name), QStringLiteral("Moved 2 items"));
    toast->dismiss(false);
}
