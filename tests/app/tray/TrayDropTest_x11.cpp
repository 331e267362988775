#include "app/tray/SystemStatusTray.h"

#include "app/RunningApp.h"
#include "support/RequireX11.h"
#include "support/Trayer.h"
#include "support/XfcePanel.h"
#include "support/WaitFor.h"
#include "support/WindowManager.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

// The user's pointer, through XTest on a connection of the test's own.
class Pointer {
public:
    Pointer() : m_display(XOpenDisplay(nullptr)) {}
    ~Pointer()
    {
        if (!m_display)
            return;
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
        XCloseDisplay(m_display);
    }
    void moveTo(QPoint at)
    {
        XTestFakeMotionEvent(m_display, -1, at.x(), at.y(), CurrentTime);
        XSync(m_display, False);
        m_at = at;
    }
    void button(bool down)
    {
        XTestFakeButtonEvent(m_display, 1, down ? True : False, CurrentTime);
        XSync(m_display, False);
    }
    QPoint at() const { return m_at; }

private:
    Display* m_display;
    QPoint m_at;
};

// A drag source in a process of its own that prints "ready <x> <y>", then "drag-start" and
// "drag-end" around its drag.
class Source {
public:
    Source(const QString& program, const QStringList& arguments)
    {
        m_process.start(program, arguments);
        waitFor([this] { return said("ready") || m_process.state() == QProcess::NotRunning; }, 20000);
        const int at = m_output.indexOf("ready ");
        if (at >= 0) {
            const QList<QByteArray> words = m_output.mid(at, m_output.indexOf('\n', at) - at).split(' ');
            if (words.size() == 3)
                centre = QPoint(words[1].toInt(), words[2].toInt());
        }
    }
    ~Source()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool said(const QByteArray& word)
    {
        m_output += m_process.readAllStandardOutput();
        return m_output.contains(word);
    }
    int count(const QByteArray& word)
    {
        said(word);
        return int(m_output.count(word));
    }
    QByteArray output()
    {
        m_output += m_process.readAllStandardOutput() + m_process.readAllStandardError();
        return m_output;
    }

    std::optional<QPoint> centre;

private:
    QProcess m_process;
    QByteArray m_output;
};

QIcon solidIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setBrush(Qt::white);
    painter.drawEllipse(4, 4, 24, 24);
    return QIcon(pixmap);
}

class TrayDrop : public ::testing::Test {
protected:
    void SetUp() override
    {
        QV_REQUIRE_X11();
        ASSERT_TRUE(files.isValid());
        for (const QString& name : {QStringLiteral("a.png"), QStringLiteral("b c.pdf")}) {
            QFile file(files.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write("x"), 1);
            file.close();
            urls.append(QUrl::fromLocalFile(file.fileName()));
        }
    }

    void TearDown() override
    {
        tray.reset();
        drops.clear();
        trayer.reset();
    }

    // trayer at the top right of the screen, our icon docked in it.
    void dock()
    {
        startTrayer();
        if (IsSkipped())
            return;
        showIcon();
        waitDocked();
    }

    void startTrayer()
    {
        trayer.emplace();
        if (!trayer->whyNot().isEmpty())
            GTEST_SKIP() << trayer->whyNot().toStdString();
    }

    void showIcon()
    {
        tray = std::make_unique<SystemStatusTray>(
            &menu,
            [this](const QList<QUrl>& dropped, QPointF anchor) {
                drops.append(dropped);
                anchors.append(anchor);
            },
            [] { return 210.0; });
        tray->setIcon(solidIcon());
    }

    void waitDocked()
    {
        const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
        ASSERT_TRUE(waitFor([&] {
            const QRect icon = tray->iconGeometry();
            return tray->iconWindow() && icon.width() > 0 && icon.left() > screenWidth - 130 && icon.bottom() <= 32;
        })) << "the icon was not docked at the top right";
    }

    // Presses on the source, drags onto the icon, rests there until the icon shows it takes
    // the drag (or a while), and lets go.
    void dragOntoIcon(Source& source)
    {
        const int taken = tray->acceptedMoves();
        dragOnto(source, tray->iconGeometry().center(), [this] { return tray->acceptedMoves(); });
        highlighted = highlighted || tray->acceptedMoves() > taken;
    }

    // The same onto a point, where moves() counts the moves of files taken there.
    void dragOnto(Source& source, QPoint target, const std::function<int()>& moves)
    {
        ASSERT_TRUE(source.centre) << "the drag source did not start";
        const int starts = source.count("drag-start");
        const int ends = source.count("drag-end");
        pointer.moveTo(*source.centre);
        pointer.button(true);
        // A busy machine may take seconds to tell the source of the moves: it is moved on,
        // to and fro, until it says its drag began.
        for (int step = 1; step <= 60 && source.count("drag-start") == starts; ++step) {
            pointer.moveTo(*source.centre + QPoint((step % 6 + 1) * 5, (step % 6 + 1) * 5));
            waitFor([&] { return source.count("drag-start") > starts; }, 250);
        }
        ASSERT_GT(source.count("drag-start"), starts) << source.output().toStdString();
        const QPoint from = pointer.at();
        for (int step = 1; step <= 20; ++step)
            pointer.moveTo(from + (target - from) * step / 20);
        // Each move is an XdndPosition the target answers, and the source sends the next only
        // once it has the answer: rest with one-pixel moves until a second one is taken, so the
        // source holds the icon's yes when the button is let go.
        const int taken = moves();
        for (int nudge = 0; nudge < 40 && moves() < taken + 2; ++nudge) {
            pointer.moveTo(target + QPoint(nudge % 2, 0));
            waitFor([&] { return moves() >= taken + 2; }, 250);
        }
        pointer.button(false);
        ASSERT_TRUE(waitFor([&] { return source.count("drag-end") > ends; }, 15000));
    }

    // Drags the files onto the icon until one more drop came, three times at most: a tray
    // started a moment before the icon may dock it again as it settles, taking the first drag's
    // window. Each drag comes from a source of its own: a GTK source whose drop went nowhere
    // may start no other. What each drag that brought nothing saw is told, for a run where none
    // does.
    void dropFiles(const QString& program, const QStringList& arguments)
    {
        const qsizetype before = drops.size();
        for (int attempt = 0; attempt < 3 && drops.size() == before; ++attempt) {
            const int accepted = tray->acceptedMoves();
            Source source(program, arguments);
            dragOntoIcon(source);
            if (HasFatalFailure())
                return;
            if (!waitFor([&] { return drops.size() > before; }, 5000)) {
                const QRect icon = tray->iconGeometry();
                std::fprintf(stderr, "drag %d brought no drop: %d moves taken, icon at %d,%d %dx%d, pointer at %d,%d\n",
                             attempt + 1, tray->acceptedMoves() - accepted, icon.x(), icon.y(), icon.width(),
                             icon.height(), pointer.at().x(), pointer.at().y());
                std::fprintf(stderr, "what the source said: %s\n", source.output().constData());
            }
        }
    }

    // Files dragged from that source onto the icon light it up and open the wheel below it.
    void dropOpensTheWheelBelowTheIcon(const QString& program, const QStringList& arguments)
    {
        const qsizetype before = drops.size();
        highlighted = false;
        dropFiles(program, arguments);
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(highlighted);
        ASSERT_TRUE(waitFor([&] { return drops.size() > before; }, 15000)) << "no drop reached the icon";
        EXPECT_EQ(drops.last(), urls);
        const QRect icon = tray->iconGeometry();
        // The anchor is y-up, as the wheel takes it.
        const int height = QGuiApplication::primaryScreen()->geometry().height();
        EXPECT_GT(height - anchors.last().y(), icon.bottom() + 210);
        const int width = QGuiApplication::primaryScreen()->geometry().width();
        EXPECT_LE(std::abs(anchors.last().x() - std::clamp(icon.center().x(), 210, width - 210)), 1.0);
        EXPECT_FALSE(tray->isHighlighted());
    }

    QTemporaryDir files;
    QList<QUrl> urls;
    std::optional<Trayer> trayer;
    QMenu menu;
    std::unique_ptr<SystemStatusTray> tray;
    QList<QList<QUrl>> drops;
    QList<QPointF> anchors;
    Pointer pointer;
    bool highlighted = false;
};

QStringList asArguments(const QList<QUrl>& urls)
{
    QStringList words;
    for (const QUrl& url : urls)
        words.append(url.toString(QUrl::FullyEncoded));
    return words;
}

const QString qtSource = QStringLiteral(QV_BUILD_DIR "/tests/quorvenda_test_drag_source");

QStringList qtFiles(const QList<QUrl>& urls)
{
    return QStringList{QStringLiteral("files")} + asArguments(urls);
}

QStringList gtkFiles(const QList<QUrl>& urls)
{
    return QStringList{QStringLiteral(QV_SOURCE_DIR "/tests/support/gtkdragsource/gtk-drag-source.js")}
        + asArguments(urls);
}

} // namespace

TEST_F(TrayDrop, FilesFromAQtSourceOpenTheWheelBelowTheIconAndTextIsRefused)
{
    dock();
    if (HasFatalFailure() || IsSkipped())
        return;
    dropOpensTheWheelBelowTheIcon(qtSource, qtFiles(urls));
    if (HasFatalFailure())
        return;
    // Text never lights the icon up, and nothing comes of it.
    highlighted = false;
    Source text(qtSource, {QStringLiteral("text"), QStringLiteral("hello")});
    dragOntoIcon(text);
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(highlighted) << "text lit the icon up";
    EXPECT_EQ(drops.size(), 1);
}

TEST_F(TrayDrop, FilesFromAGtkSourceReachTheIcon)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gjs")).isEmpty())
        GTEST_SKIP() << "needs gjs for the GTK drag source";
    dock();
    if (HasFatalFailure() || IsSkipped())
        return;
    dropOpensTheWheelBelowTheIcon(QStringLiteral("gjs"), gtkFiles(urls));
}

// A window manager gives the tray's window WM_STATE, where GTK's sources stop: the tray's
// window hands the drag on to the icon.
TEST_F(TrayDrop, UnderAWindowManagerGtkAndQtSourcesReachTheIconThroughTheTray)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gjs")).isEmpty())
        GTEST_SKIP() << "needs gjs for the GTK drag source";
    WindowManager manager;
    if (!manager.whyNot().isEmpty())
        GTEST_SKIP() << manager.whyNot().toStdString();
    dock();
    if (HasFatalFailure() || IsSkipped())
        return;
    dropOpensTheWheelBelowTheIcon(QStringLiteral("gjs"), gtkFiles(urls));
    if (HasFatalFailure())
        return;
    dropOpensTheWheelBelowTheIcon(qtSource, qtFiles(urls));
    EXPECT_EQ(drops.size(), 2);
}

// At the start of a session the panel may come up after us: Qt docks the icon then, and it
// takes drops and clicks as if the tray had been there first.
TEST_F(TrayDrop, AnIconShownBeforeTheTrayStartsTakesDropsAndClicksOnceDocked)
{
    ASSERT_FALSE(Trayer::runs()) << "a tray runs already";
    // A tray an earlier test stopped is gone for Qt once it has read of its window's end.
    ASSERT_TRUE(waitFor([] { return !QSystemTrayIcon::isSystemTrayAvailable(); })) << "Qt still sees a tray";
    showIcon();
    EXPECT_FALSE(tray->iconWindow());
    startTrayer();
    if (IsSkipped())
        return;
    waitDocked();
    if (HasFatalFailure())
        return;
    dropOpensTheWheelBelowTheIcon(qtSource, qtFiles(urls));
    if (HasFatalFailure())
        return;
    menu.addAction(QStringLiteral("Pause Wheel"));
    pointer.moveTo(tray->iconGeometry().center());
    pointer.button(true);
    pointer.button(false);
    EXPECT_TRUE(waitFor([&] { return menu.isVisible(); })) << "a click on the icon opened no menu";
    menu.hide();
}

namespace {

// What the server has on screen, read on a connection of the test's own.
class ServerScreen {
public:
    ServerScreen() : m_display(XOpenDisplay(nullptr)) {}
    ~ServerScreen()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display != nullptr; }

    QImage grab()
    {
        const Window root = DefaultRootWindow(m_display);
        XWindowAttributes attributes;
        XGetWindowAttributes(m_display, root, &attributes);
        XImage* image = XGetImage(m_display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (!image)
            return {};
        QImage copy(attributes.width, attributes.height, QImage::Format_RGB32);
        for (int y = 0; y < attributes.height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(copy.scanLine(y));
            for (int x = 0; x < attributes.width; ++x)
                line[x] = QRgb(XGetPixel(image, x, y) & 0xffffff);
        }
        XDestroyImage(image);
        return copy;
    }

    // The program's icon window docked in a tray (a window of the program's, marked as an
    // XEmbed client, with a parent other than the root), where it is on screen; embedder: the
    // window of the tray it is docked in.
    std::optional<QRect> dockedIcon(unsigned long* embedder = nullptr)
    {
        const Window root = DefaultRootWindow(m_display);
        std::optional<QRect> found;
        std::function<void(Window, int)> visit = [&](Window window, int depth) {
            Window rootReturn = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (found || depth > 12 || !XQueryTree(m_display, window, &rootReturn, &parent, &children, &count))
                return;
            if (parent != None && parent != root && isOurIcon(window)) {
                XWindowAttributes attributes;
                int x = 0, y = 0;
                Window child = 0;
                if (XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable
                    && XTranslateCoordinates(m_display, window, root, 0, 0, &x, &y, &child)) {
                    found = QRect(x, y, attributes.width, attributes.height);
                    if (embedder)
                        *embedder = parent;
                }
            }
            for (unsigned i = 0; i < count; ++i)
                visit(children[i], depth + 1);
            if (children)
                XFree(children);
        };
        visit(root, 0);
        return found;
    }

private:
    bool isOurIcon(Window window)
    {
        XClassHint hint{};
        if (!XGetClassHint(m_display, window, &hint))
            return false;
        const bool ours = QByteArray(hint.res_name).toLower().contains("quorvenda")
                          || QByteArray(hint.res_class).toLower().contains("quorvenda");
        XFree(hint.res_name);
        XFree(hint.res_class);
        if (!ours)
            return false;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        const Atom embed = XInternAtom(m_display, "_XEMBED_INFO", False);
        XGetWindowProperty(m_display, window, embed, 0, 2, False, AnyPropertyType, &type, &format, &items, &left, &data);
        if (data)
            XFree(data);
        return type != None;
    }

    Display* m_display;
};

// The middle of what changed between two pictures of the screen outside a band (the panel): the
// row where the changes reach widest is the middle row of a round wheel, and the middle of
// that row its centre. Null when nothing changed.
std::optional<QPoint> drawnCentre(const QImage& before, const QImage& after, int bandTop, int bandBottom)
{
    int widest = 0;
    QList<int> rows;
    int left = 0, right = 0;
    for (int y = 0; y < after.height(); ++y) {
        if (y >= bandTop && y <= bandBottom)
            continue;
        const auto* was = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const auto* now = reinterpret_cast<const QRgb*>(after.constScanLine(y));
        int first = -1, last = -1;
        for (int x = 0; x < after.width(); ++x) {
            if (was[x] != now[x]) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first < 0)
            continue;
        const int width = last - first + 1;
        if (width > widest) {
            widest = width;
            rows = {y};
            left = first;
            right = last;
        } else if (width == widest) {
            rows.append(y);
        }
    }
    if (rows.isEmpty())
        return std::nullopt;
    return QPoint((left + right) / 2, (rows.first() + rows.last()) / 2);
}

// The real program, its icon docked in a real panel: files dropped on the icon open the Convert
// wheel drawn just below the icon of a top panel and just above that of a bottom one, also after
// the panel was swapped for another.
class TrayWheel : public TrayDrop {
protected:
    void SetUp() override
    {
        TrayDrop::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!sessionBusNameFree())
            GTEST_SKIP() << "another quorvenda holds the session bus name";
        ASSERT_TRUE(screen.isOpen());
        // Past the welcome window.
        ASSERT_TRUE(QDir().mkpath(app.home().filePath(QStringLiteral("config/quorvenda"))));
        QFile settings(app.home().filePath(QStringLiteral("config/quorvenda/settings.json")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        const QByteArray values = "{\"quorvenda.onboardingDone\": true}";
        ASSERT_EQ(settings.write(values), values.size());
        settings.close();
    }

    QRect waitForIcon(bool bottom)
    {
        const int height = QGuiApplication::primaryScreen()->geometry().height();
        std::optional<QRect> icon;
        waitFor([&] {
            icon = screen.dockedIcon();
            return icon && icon->width() > 1 && (bottom ? icon->top() >= height - 40 : icon->bottom() <= 40);
        }, 30000);
        EXPECT_TRUE(icon) << "the icon was not docked\n" << app.log().toStdString();
        return icon.value_or(QRect());
    }

    // Drops the files on the icon and gives where the wheel is drawn on screen; icon becomes
    // where the drop was taken.
    std::optional<QPoint> dropAndFindWheel(QRect& icon)
    {
        const QImage before = screen.grab();
        const int opened = app.log().count(kOpened);
        // A panel that docked the icon a moment ago may dock it again as it settles (Xfce's
        // takes up to half a minute on a busy machine), taking the first drags' window: dragged
        // again then, onto the icon where it is docked now, six times at most.
        for (int attempt = 0; attempt < 6 && app.log().count(kOpened) == opened; ++attempt) {
            if (const std::optional<QRect> now = screen.dockedIcon(); now && now->width() > 1)
                icon = *now;
            Source source(qtSource, qtFiles(urls));
            dragOnto(source, icon.center(),
                     [this] { return int(app.log().count(QStringLiteral("Files are over the tray icon"))); });
            if (HasFatalFailure())
                return std::nullopt;
            if (!waitFor([&] { return app.log().count(kOpened) > opened; }, 10000))
                std::fprintf(stderr, "drag %d opened no wheel; the source said: %s\n", attempt + 1,
                             source.output().constData());
        }
        if (app.log().count(kOpened) == opened) {
            ADD_FAILURE() << "no wheel opened for the drop\n" << app.log().toStdString();
            return std::nullopt;
        }
        // Drawn once its opening has played: pictures alike for a while.
        QImage after = screen.grab();
        QElapsedTimer still;
        still.start();
        waitFor([&] {
            const QImage next = screen.grab();
            if (next != after || next == before)
                still.restart();
            after = next;
            return still.elapsed() >= 1000;
        }, 15000);
        if (const char* path = std::getenv("QV_TRAY_WHEEL_PICTURE"))
            after.save(QString::fromLocal8Bit(path) + QString::number(icon.top()) + QStringLiteral(".png"));
        const std::optional<QPoint> centre = drawnCentre(before, after, icon.top() - 8, icon.bottom() + 8);
        std::fprintf(stderr, "icon at %d,%d %dx%d (centre %d,%d); wheel drawn with its centre at %d,%d\n",
                     icon.x(), icon.y(), icon.width(), icon.height(), icon.center().x(), icon.center().y(),
                     centre ? centre->x() : -1, centre ? centre->y() : -1);
        return centre;
    }

    // A medium wheel (radius 210) centred on the icon, its edge 20 pixels from it.
    void expectBeside(QRect icon, std::optional<QPoint> centre, bool bottom)
    {
        ASSERT_TRUE(centre) << "nothing was drawn";
        EXPECT_NEAR(centre->x(), icon.center().x(), 6);
        const int y = bottom ? icon.top() - 230 : icon.bottom() + 230;
        EXPECT_NEAR(centre->y(), y, 6);
    }

    void closeWheel()
    {
        X11Keys keys;
        keys.chord({QStringLiteral("Escape")});
        const int closed = app.log().count(QStringLiteral("wheel: Closed the wheel"));
        waitFor([&] { return app.log().count(QStringLiteral("wheel: Closed the wheel")) > closed; }, 5000);
    }

    static inline const QString kOpened = QStringLiteral("Opened the convert wheel in click mode for 2 file(s) from the tray");
    ServerScreen screen;
    RunningApp app;
};

} // namespace

TEST_F(TrayWheel, ADropOnTheIconOpensTheWheelBesideItInXfcesPanelAtTheTopThenInTrayerAtTheBottom)
{
    ASSERT_FALSE(Trayer::runs()) << "a tray runs already";
    // Xfce's panel runs a StatusNotifier host beside its XEmbed tray: the icon is docked all the same.
    std::optional<XfcePanel> xfce;
    xfce.emplace(false);
    if (!xfce->whyNot().isEmpty())
        GTEST_SKIP() << xfce->whyNot().toStdString();
    app.start();
    QRect top = waitForIcon(false);
    if (HasFailure())
        return;
    const std::optional<QPoint> belowTop = dropAndFindWheel(top);
    expectBeside(top, belowTop, false);
    if (HasFatalFailure())
        return;
    closeWheel();
    // The user changes panels: the icon goes to the other, and the wheel follows it.
    xfce.reset();
    ASSERT_TRUE(waitFor([] { return !Trayer::runs(); }));
    trayer.emplace(true);
    if (!trayer->whyNot().isEmpty())
        GTEST_SKIP() << trayer->whyNot().toStdString();
    QRect bottom = waitForIcon(true);
    if (HasFailure())
        return;
    const std::optional<QPoint> aboveBottom = dropAndFindWheel(bottom);
    expectBeside(bottom, aboveBottom, true);
}

namespace {

// Every processor kept busy, as a build beside the session does, for the life of the object.
class BusyLoops {
public:
    BusyLoops()
    {
        for (int i = 0; i < QThread::idealThreadCount(); ++i) {
            m_loops.push_back(std::make_unique<QProcess>());
            m_loops.back()->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        }
    }
    ~BusyLoops()
    {
        for (const std::unique_ptr<QProcess>& loop : m_loops) {
            loop->kill();
            loop->waitForFinished(5000);
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_loops;
};

// How a session brings up Xfce's panel and the program: the program first (a login that starts
// both, the panel slower), the panel first, both at once, and the panel restarted or killed and
// started again while the icon is docked.
enum class StartOrder { quorvendaFirst, panelFirst, together, panelRestarted, panelKilled };

std::string orderName(StartOrder order)
{
    switch (order) {
    case StartOrder::quorvendaFirst: return "QuorvendaFirst";
    case StartOrder::panelFirst: return "PanelFirst";
    case StartOrder::together: return "Together";
    case StartOrder::panelRestarted: return "PanelRestarted";
    case StartOrder::panelKilled: return "PanelKilledAndStartedAgain";
    }
    return {};
}

// Whatever the order, the icon ends docked in the panel's XEmbed tray, never an item of its
// StatusNotifier host, and a drop on it opens the wheel. Each order runs quiet and beside busy
// loops on every processor, QV_TRAY_ORDER_RUNS times each (1 unless set); the first quiet start
// takes a drop.
class TrayStartOrder : public TrayDrop, public ::testing::WithParamInterface<StartOrder> {
protected:
    void SetUp() override
    {
        TrayDrop::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(screen.isOpen());
        ASSERT_FALSE(Trayer::runs()) << "a tray runs already";
    }

    // A program of its own, past the welcome window.
    void prepare(RunningApp& app)
    {
        ASSERT_TRUE(sessionBusNameFree()) << "another quorvenda holds the session bus name";
        ASSERT_TRUE(QDir().mkpath(app.home().filePath(QStringLiteral("config/quorvenda"))));
        QFile settings(app.home().filePath(QStringLiteral("config/quorvenda/settings.json")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        const QByteArray values = "{\"quorvenda.onboardingDone\": true}";
        ASSERT_EQ(settings.write(values), values.size());
        settings.close();
    }

    // The icon docked in the top panel, in a tray other than notIn; none within the time.
    std::optional<QRect> waitDockedOutside(unsigned long notIn, unsigned long* in)
    {
        std::optional<QRect> icon;
        waitFor([&] {
            unsigned long embedder = 0;
            icon = screen.dockedIcon(&embedder);
            if (in)
                *in = embedder;
            return icon && icon->width() > 1 && icon->bottom() <= 40 && embedder != notIn;
        }, 60000);
        if (icon && icon->width() > 1 && icon->bottom() <= 40)
            return icon;
        return std::nullopt;
    }

    // The program's items the panel's host shows.
    static QStringList itemsOf(qint64 pid)
    {
        QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                               QStringLiteral("org.kde.StatusNotifierWatcher"));
        const QStringList items = watcher.property("RegisteredStatusNotifierItems").toStringList();
        return items.filter(QStringLiteral("StatusNotifierItem-%1-").arg(pid));
    }

    // Drops files on the icon until the wheel opens for them, six drags at most: a panel that
    // docked the icon a moment ago may dock it again as it settles.
    bool dropOpensTheWheel(RunningApp& app, QRect icon)
    {
        const QString opened = QStringLiteral("Opened the convert wheel in click mode for 2 file(s) from the tray");
        const qsizetype before = app.log().count(opened);
        for (int attempt = 0; attempt < 6 && app.log().count(opened) == before; ++attempt) {
            if (const std::optional<QRect> now = screen.dockedIcon(); now && now->width() > 1)
                icon = *now;
            Source source(qtSource, qtFiles(urls));
            dragOnto(source, icon.center(),
                     [&app] { return int(app.log().count(QStringLiteral("Files are over the tray icon"))); });
            if (HasFatalFailure())
                return false;
            waitFor([&] { return app.log().count(opened) > before; }, 10000);
        }
        if (app.log().count(opened) == before)
            return false;
        X11Keys keys;
        keys.chord({QStringLiteral("Escape")});
        const QString closed = QStringLiteral("wheel: Closed the wheel");
        waitFor([&] { return app.log().count(closed) > 0; }, 5000);
        return true;
    }

    // One start in the order; true when the icon ended docked. dropOnIt: a drop on the icon
    // must open the wheel too.
    bool startOnce(StartOrder order, bool dropOnIt)
    {
        RunningApp app;
        prepare(app);
        if (HasFatalFailure())
            return false;
        std::optional<XfcePanel> panel;
        // Each start is counted apart: a failure of an earlier one says nothing of this one.
        bool ready = true;
        const auto startPanel = [&](bool waitForTray) {
            panel.emplace(false, waitForTray);
            if (!panel->whyNot().isEmpty()) {
                ADD_FAILURE() << panel->whyNot().toStdString();
                ready = false;
            }
        };
        unsigned long firstTray = 0;
        switch (order) {
        case StartOrder::quorvendaFirst:
            app.start();
            // Up with no tray at all, the icon waiting for one.
            if (!app.waitForLine(QStringLiteral("app"),
                                 QStringLiteral("No system tray is available; Quorvenda runs without its icon"), 30000)) {
                ADD_FAILURE() << "the program did not start\n" << app.log().toStdString();
                return false;
            }
            startPanel(false);
            break;
        case StartOrder::panelFirst:
            startPanel(true);
            app.start();
            break;
        case StartOrder::together:
            startPanel(false);
            app.start();
            break;
        case StartOrder::panelRestarted:
        case StartOrder::panelKilled:
            startPanel(true);
            app.start();
            if (!ready || !waitDockedOutside(0, &firstTray)) {
                ADD_FAILURE() << "the icon was not docked before the panel went\n" << app.log().toStdString();
                return false;
            }
            if (order == StartOrder::panelRestarted && !panel->restart()) {
                ADD_FAILURE() << "the panel did not restart: " << panel->output().toStdString();
                return false;
            }
            if (order == StartOrder::panelKilled)
                panel->killAndStartAgain();
            break;
        }
        if (!ready)
            return false;
        std::optional<QRect> icon = waitDockedOutside(firstTray, nullptr);
        // Settled: docked a moment later too (a panel that docked it a moment ago may dock it
        // again as it settles, up to half a minute on a busy machine), and no item of ours
        // beside it.
        QThread::msleep(1500);
        const bool docked = icon && (icon = waitDockedOutside(firstTray, nullptr))
            && waitFor([&] { return itemsOf(app.process().processId()).isEmpty(); }, 5000);
        EXPECT_TRUE(docked) << "the icon was not docked in the panel's tray (a tray " << (Trayer::runs() ? "runs" : "does not run")
                            << "; the program's items: " << itemsOf(app.process().processId()).join(u' ').toStdString()
                            << ")\n" << app.log().toStdString() << "\nthe panel said: " << panel->output().toStdString();
        if (docked && dropOnIt)
            EXPECT_TRUE(dropOpensTheWheel(app, *icon)) << "a drop on the docked icon opened no wheel\n"
                                                      << app.log().toStdString();
        return docked;
    }

    ServerScreen screen;
};

} // namespace

TEST_P(TrayStartOrder, TheIconEndsDockedInXfcesPanelAndTakesDrops)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xfce4-panel")).isEmpty())
        GTEST_SKIP() << "needs xfce4-panel (scripts/install-deps.sh installs it)";
    const int runs = std::max(1, qEnvironmentVariableIntValue("QV_TRAY_ORDER_RUNS"));
    for (const bool loaded : {false, true}) {
        std::optional<BusyLoops> busy;
        if (loaded)
            busy.emplace();
        int docked = 0;
        for (int run = 0; run < runs; ++run) {
            SCOPED_TRACE(testing::Message() << (loaded ? "beside busy loops, " : "quiet, ") << "start " << run + 1);
            if (startOnce(GetParam(), !loaded && run == 0))
                ++docked;
            if (HasFatalFailure())
                return;
        }
        std::fprintf(stderr, "%s, %s: docked %d of %d\n", orderName(GetParam()).c_str(), loaded ? "loaded" : "quiet",
                     docked, runs);
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, TrayStartOrder,
                         ::testing::Values(StartOrder::quorvendaFirst, StartOrder::panelFirst, StartOrder::together,
                                           StartOrder::panelRestarted, StartOrder::panelKilled),
                         [](const ::testing::TestParamInfo<StartOrder>& info) { return orderName(info.param); });
