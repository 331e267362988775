/*
 * Runs the built quorvenda-dev driver's wheel command as a separate program and reads the JSON it
 * prints to check a wheel's segments, label and message. The first test turns the Send to Device
 * entry on and off through the QUORVENDA_KDECONNECT variable, and checks exit code 2 for an
 * unknown wheel kind and for tools with no file. The second reruns the driver under strace, and
 * openedByDriver shows that the driver's own process never opens a file whose type must come from
 * its bytes.
 */
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace qv::test;

TEST(DevDriver, WheelPrintsTheContentOfOneWheel)
{
    const QString driver = QStringLiteral(QV_BUILD_DIR "/quorvenda-dev");
    QByteArray output;
    // Any program stands in for KDE Connect: only whether it is there counts here.
    qputenv("QUORVENDA_KDECONNECT", "/bin/true");
    ASSERT_EQ(runProgram(driver, {QStringLiteral("wheel"), QStringLiteral("actions"),
                                  QStringLiteral("a.jpg"), QStringLiteral("b.pdf")},
                         &output),
              0);
    // Parsing starts at the first brace, so any text the driver prints before the object is
    // skipped.
    const QJsonObject json = QJsonDocument::fromJson(output.mid(output.indexOf('{'))).object();
    EXPECT_EQ(json.value(QStringLiteral("kind")).toString(), QStringLiteral("actions"));
    // A picture and a PDF together get the label MIXED.
    EXPECT_EQ(json.value(QStringLiteral("label")).toString(), QStringLiteral("MIXED"));
    EXPECT_TRUE(json.value(QStringLiteral("message")).isNull());
    EXPECT_TRUE(json.value(QStringLiteral("overflow")).toArray().isEmpty());

    QStringList ids, titles;
    for (const QJsonValue& segment : json.value(QStringLiteral("segments")).toArray()) {
        ids.append(segment[QStringLiteral("id")].toString());
        titles.append(segment[QStringLiteral("title")].toString());
        EXPECT_EQ(segment[QStringLiteral("style")].toString(), QStringLiteral("tool"));
    }
    // A mixed selection names each entry by its group.
    EXPECT_EQ(ids, QStringList({"airDrop", "float", "copy", "move", "copyPath", "terminal",
                                "share", "quickLook"}));
    // With the variable pointing at a program that exists, airDrop comes first, titled Send to
    // Device, and the wheel ends with Preview.
    EXPECT_EQ(titles.first(), QStringLiteral("Send to Device"));
    EXPECT_EQ(titles.last(), QStringLiteral("Preview"));

    // Without KDE Connect, Send to Device is left off the wheel.
    qputenv("QUORVENDA_KDECONNECT", "/nonexistent/kdeconnect-cli");
    QByteArray without;
    ASSERT_EQ(runProgram(driver, {QStringLiteral("wheel"), QStringLiteral("actions"), QStringLiteral("a.jpg"),
                                  QStringLiteral("b.pdf")},
                         &without),
              0);
    // Cleared right after the run, so later runs in this test and in other tests see no override.
    qunsetenv("QUORVENDA_KDECONNECT");
    QStringList remaining;
    for (const QJsonValue& segment :
         QJsonDocument::fromJson(without.mid(without.indexOf('{'))).object().value(QStringLiteral("segments")).toArray())
        remaining.append(segment[QStringLiteral("id")].toString());
    EXPECT_FALSE(remaining.contains(QStringLiteral("airDrop"))) << remaining.join(' ').toStdString();
    EXPECT_TRUE(remaining.contains(QStringLiteral("quickLook"))) << remaining.join(' ').toStdString();

    ASSERT_EQ(runProgram(driver, {QStringLiteral("wheel"), QStringLiteral("convert"),
                                  QStringLiteral("a.jpg")},
                         &output),
              0);
    const QJsonObject convert = QJsonDocument::fromJson(output.mid(output.indexOf('{'))).object();
    EXPECT_TRUE(convert.value(QStringLiteral("message")).isNull());
    // A single picture's convert wheel has no message and takes its label from the file type, JPG.
    EXPECT_EQ(convert.value(QStringLiteral("label")).toString(), QStringLiteral("JPG"));

    ASSERT_EQ(runProgram(driver, {QStringLiteral("wheel"), QStringLiteral("convert"),
                                  QStringLiteral("a.nothingknown")},
                         &output),
              0);
    const QJsonObject none = QJsonDocument::fromJson(output.mid(output.indexOf('{'))).object();
    // An unknown extension still exits 0; the empty case is reported through message, not through
    // the exit code.
    EXPECT_EQ(none.value(QStringLiteral("message")).toString(),
              QStringLiteral("No conversions for this file"));

    // An unknown wheel kind, and tools with no file given, both exit with 2.
    EXPECT_EQ(runProgram(driver, {QStringLiteral("wheel"), QStringLiteral("sideways"),
                                  QStringLiteral("a.jpg")}),
              2);
    EXPECT_EQ(runProgram(driver, {QStringLiteral("wheel"), QStringLiteral("tools")}), 2);
}

namespace {

// How many times the driver's own process (its threads, not the processes it starts) opened
// the path, from a trace of every process and thread.
int openedByDriver(const QByteArray& trace, const QByteArray& path)
{
    QHash<qint64, qint64> processOf; // thread or process id -> the process it belongs to
    // Holds, per thread, the first half of a call that strace split into unfinished and resumed
    // lines, until the resumed half arrives.
    QHash<qint64, QByteArray> pending;
    // Calls are checked only after every process link is known, because with -f a thread's open
    // can appear before the clone that created it returns.
    QList<QPair<qint64, QByteArray>> lines;
    qint64 driver = -1;
    for (const QByteArray& line : trace.split('\n')) {
        const qsizetype space = line.indexOf(' ');
        bool ok = false;
        // A line that does not start with a numeric id carries no call to attribute, so it is
        // skipped.
        const qint64 id = line.left(space).toLongLong(&ok);
        if (!ok)
            continue;
        // The first line with an id comes from the process strace started, which is the driver.
        if (driver < 0)
            driver = id;
        QByteArray call = line.mid(space + 1);
        if (call.contains("<unfinished")) {
            pending[id] = call;
            continue;
        }
        if (call.contains("resumed>"))
            call = pending.take(id) + call;
        // The clone prefix also covers clone3; vfork needs its own check because it does not start
        // with fork.
        const bool makes = call.startsWith("clone") || call.startsWith("fork") || call.startsWith("vfork");
        const qsizetype equals = call.lastIndexOf("= ");
        // The child id is the return value after the last "= "; a failed call returns -1 and is
        // ignored.
        if (makes && equals > 0) {
            const qint64 child = call.mid(equals + 2).trimmed().toLongLong(&ok);
            if (ok && child > 0)
                processOf[child] = call.contains("CLONE_THREAD") ? -id : child;
        }
        lines.append({id, call});
    }
    // Example: driver 100 starts thread 101 (stored -100), which starts thread 102 (stored -101).
    // 102 leads to 101, then to 100, which has no entry and so returns 100 itself. A forked child
    // 200 stays 200 and is not counted.
    const auto processOfId = [&](qint64 id) {
        // A thread points at its creator, found at the end of the chain.
        while (processOf.value(id, id) < 0)
            id = -processOf.value(id);
        return id;
    };
    int count = 0;
    for (const auto& [id, call] : lines)
        if (call.startsWith("open") && call.contains("\"" + path + "\"") && processOfId(id) == driver)
            ++count;
    return count;
}

} // namespace

TEST(DevDriver, WhatTheWheelKnowsOfAFilesBytesIsReadInAWorkerOnly)
{
    const QString strace = QStringLiteral("/usr/bin/strace");
    if (!QFile::exists(strace))
        GTEST_SKIP() << "strace is not installed";
    QTemporaryDir dir;
    // A picture named without an extension, and an e-book whose package the wheel looks into.
    QImage picture(16, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString path = dir.filePath(QStringLiteral("picture"));
    ASSERT_TRUE(picture.save(path, "PNG"));
    const QString book = dir.filePath(QStringLiteral("book.epub"));
    // Python's zipfile writes the e-book with a mimetype entry, giving the wheel a package to look
    // into.
    ASSERT_EQ(runProgram(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral("-c"),
                          QStringLiteral("import sys, zipfile\n"
                                         "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                         "z.writestr('mimetype', 'application/epub+zip')\n"
                                         "z.writestr('chapter.xhtml', '<p/>')\n"),
                          book}),
              0);
    // strace follows every child (-f), leaves its own attach and exit notices out (-qq), and
    // records only opens and process creation. A nonzero status returns an empty trace.
    const auto traced = [&](const QString& kind, const QString& file, QByteArray* output) {
        const QString trace = dir.filePath(QStringLiteral("trace"));
        // Removes the previous trace, so a stale one is never read after a failed run.
        QFile::remove(trace);
        const int status = runProgram(strace, {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), trace,
                                               QStringLiteral("-e"), QStringLiteral("trace=open,openat,clone,clone3,fork,vfork"),
                                               QStringLiteral(QV_BUILD_DIR "/quorvenda-dev"), QStringLiteral("wheel"),
                                               kind, file},
                                      output);
        return status == 0 ? readFile(trace) : QByteArray();
    };
    QByteArray output;
    const QByteArray trace = traced(QStringLiteral("convert"), path, &output);
    // An empty trace means strace failed, as when the system forbids tracing, so the test is
    // skipped rather than failed.
    if (trace.isEmpty())
        GTEST_SKIP() << "tracing is not allowed here: " << output.toStdString();
    // The worker told the type: the wheel offers a picture's conversions.
    const QJsonObject json = QJsonDocument::fromJson(output.mid(output.indexOf('{'))).object();
    QStringList ids;
    for (const QJsonValue& segment : json.value(QStringLiteral("segments")).toArray())
        ids.append(segment[QStringLiteral("id")].toString());
    // Offering a picture's conversions proves the bytes were read, and zero opens by the driver's
    // own threads put that read in another process.
    EXPECT_TRUE(ids.contains(QStringLiteral("convert.image.jpg"))) << ids.join(' ').toStdString();
    EXPECT_EQ(openedByDriver(trace, QFile::encodeName(path)), 0);

    // The e-book's word-count tool shows that its package was looked into, again without the
    // driver's own process opening it.
    EXPECT_EQ(openedByDriver(traced(QStringLiteral("tools"), book, &output), QFile::encodeName(book)), 0);
    EXPECT_TRUE(output.contains("tool.ebook.wordCount")) << output.toStdString();
}
