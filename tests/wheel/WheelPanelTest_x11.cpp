/*
 * Runs on X11 and checks how a wheel panel's window follows a compositor, using a fake compositor
 * and real X input. Without a compositor the window is 24 bits deep and masked to the wheel's
 * shape. With one it is 32 bits deep, see-through and unmasked. The second test clicks through the
 * X server to check that the masked square around the circle still closes the wheel.
 */
#include "model/wheel/WheelContent.h"
#include "support/FakeCompositor.h"
#include "support/RequireX11.h"
#include "support/WaitFor.h"
#include "X11TestDriver.h"
#include "wheel/ui/WheelPanel.h"
#include "wheel/ui/WheelView.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace qv;
using qv::test::FakeCompositor;
using qv::test::windowDepth;
using qv::test::waitFor;

TEST(WheelPanel, FollowsACompositorThatStartsAndStops)
{
    QV_REQUIRE_X11();
    FakeCompositor compositor;
    ASSERT_TRUE(compositor.isOpen());
    // waitFor polls until no compositor is reported, so the panel starts in the masked mode.
    ASSERT_TRUE(waitFor([] { return !WheelPanel::translucencyAvailable(); }));

    WheelPanel panel;
    panel.setFrame(QRect(100, 100, 500, 500));
    panel.view()->setContent(WheelContent::build(WheelKind::convert, {}, QStringLiteral("No conversions")), false);
    ASSERT_FALSE(panel.view()->paintedShape().isEmpty());
    panel.orderFront();
    EXPECT_FALSE(panel.mask().isEmpty()) << "without a compositor the window is cut to the wheel";
    // A 24-bit window has no alpha, so the mask alone shapes the wheel.
    EXPECT_EQ(windowDepth(panel), 24);

    // A shown wheel keeps its window and its cut.
    compositor.start();
    ASSERT_TRUE(waitFor([] { return WheelPanel::translucencyAvailable(); }));
    // A compositor appearing does not change a shown panel; only ordering it out and back in picks
    // the see-through window.
    EXPECT_FALSE(panel.isSeeThrough());
    EXPECT_FALSE(panel.mask().isEmpty());
    panel.orderOut();
    panel.orderFront();
    EXPECT_TRUE(panel.isSeeThrough());
    EXPECT_TRUE(panel.mask().isEmpty());
    EXPECT_EQ(windowDepth(panel), 32);
    EXPECT_EQ(panel.view()->geometry(), QRect(0, 0, 500, 500));

    compositor.stop();
    // Losing the compositor brings the mask back on the shown window without a reorder; the 24-bit
    // window follows only after the reorder.
    ASSERT_TRUE(waitFor([&] { return !panel.mask().isEmpty(); }));
    panel.orderOut();
    panel.orderFront();
    EXPECT_FALSE(panel.isSeeThrough());
    EXPECT_EQ(windowDepth(panel), 24);
}

// Without a compositor the window is cut to the wheel, and a press beside the circle but inside
// the window's square reaches the window, not the view: it still closes the wheel.
TEST(WheelPanel, AClickJustOutsideTheCutWheelClosesIt)
{
    QV_REQUIRE_X11();
    ASSERT_TRUE(waitFor([] { return !WheelPanel::translucencyAvailable(); }));
    qv::test::X11InputDriver input;
    ASSERT_TRUE(input.isOpen());
    // The guard releases held buttons even when an assertion returns early.
    const auto release = qScopeGuard([&] { input.releaseAll(); });

    WheelPanel panel;
    panel.setClickMode(true);
    panel.setFrame(QRect(100, 100, 516, 516));
    WheelView* view = panel.view();
    view->setDiameter(420);
    view->setWheelCenter(QPointF(258, 258));
    view->setClickMode(true);
    QList<WheelEntry> entries;
    for (int i = 0; i < 8; ++i)
        entries.append(WheelEntry{QStringLiteral("entry.%1").arg(i), QStringLiteral("Entry %1").arg(i),
                                  QStringLiteral("crop"), WheelKind::tools, {}});
    view->setContent(WheelContent::build(WheelKind::tools, entries, std::nullopt), false);
    int closes = 0;
    QObject::connect(view, &WheelView::closeRequested, [&](bool) { ++closes; });
    panel.orderFront();
    ASSERT_TRUE(waitFor([&] { return panel.isVisible() && !panel.mask().isEmpty(); }));
    // With diameter 420 the radius is 210, so x = 480 lies 12 points outside the circle but inside
    // the 516-wide window.
    ASSERT_FALSE(panel.mask().contains(QPoint(258 + 222, 258)));

    // On the ring: nothing closes.
    input.moveTo(100 + 258, 100 + 258 - 150);
    input.button(true);
    input.button(false);
    // The condition is never true, so this only lets 300 ms pass for the clicks to arrive.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(closes, 0);
    // 222 points right of the centre: beyond the circle, inside the window's square.
    input.moveTo(100 + 258 + 222, 100 + 258);
    input.button(true);
    input.button(false);
    EXPECT_TRUE(waitFor([&] { return closes == 1; }));
}
