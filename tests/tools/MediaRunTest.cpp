/*
 * Runs the development driver on media files that FFmpeg makes on the spot, and checks what the
 * driver reports and what it leaves on disk. make and packets wrap FFmpeg: one creates sources,
 * the other hashes their packets, so a remux can be compared with its source without decoding.
 * offered reads the targets a convert wheel lists. The cancel tests start the driver as their own
 * QProcess so they hold its pid, poll /proc until a chosen moment, send SIGTERM, and check that
 * the job ends cancelled with no output placed.
 */
#include "support/DevDriver.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <functional>

#include <signal.h>

using namespace qv::test;

namespace {


// FFmpeg runs with -nostdin so it never waits on the terminal, and with -y so it overwrites. The
// "file:" prefix keeps a colon in the path from being read as a protocol. The path is returned
// even when FFmpeg fails, leaving that failure to the EXPECT.
QString make(const QString& path, const QStringList& arguments)
{
    EXPECT_EQ(runProgram(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + arguments
                                                       + QStringList{"file:" + path}),
              0);
    return path;
}

// The md5 muxer over a stream copy hashes the packets, not the container bytes. A source and its
// remux give the same line only when no stream was re-encoded.
QByteArray packets(const QString& path)
{
    QByteArray output;
    EXPECT_EQ(runProgram(QStringLiteral("ffmpeg"),
                         {"-nostdin", "-v", "error", "-i", "file:" + path, "-c", "copy", "-f", "md5", "-"}, &output),
              0);
    return output.trimmed();
}

// The conversions a wheel offers for the file, without their category.
QSet<QString> offered(const QString& file, const QString& home)
{
    const QString text = QString::fromUtf8(runDevDriver({"wheel", "convert", file}, home));
    QSet<QString> targets;
    // Each quoted id of the form "convert.<category>.<target>" yields its last part, so
    // "convert.video.mp4" gives "mp4". A target offered under two categories folds into one set
    // entry.
    static const QRegularExpression id(QStringLiteral("\"convert\\.[a-z]+\\.([a-z0-9]+)\""));
    for (auto it = id.globalMatch(text); it.hasNext();)
        targets.insert(it.next().captured(1));
    return targets;
}

} // namespace

TEST(MediaRun, AMovRemuxesToMp4BesideItUnderItsOwnName)
{
    QTemporaryDir dir;
    const QString source =
        make(dir.filePath("movie.final.mov"), {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-f",
                                               "lavfi", "-i", "sine=duration=1", "-c:v", "libx264", "-pix_fmt",
                                               "yuv420p", "-c:a", "aac", "-shortest"});
    int code = -1;
    const QJsonObject result = lastJsonLine(runDevDriver({"run", "convert.video.mp4", source}, dir.path(), &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(result.value("state").toString(), "finished");
    // Only the last suffix is swapped: "movie.final.mov" becomes "movie.final.mp4", in the
    // source's own folder.
    const QString placed = dir.filePath("movie.final.mp4");
    EXPECT_EQ(result.value("outputs").toArray().first().toString(), placed);
    EXPECT_EQ(packets(placed), packets(source));
    const QByteArray bytes = readFile(placed);
    // The moov index comes before the media data, so playback can begin before the whole file is
    // read.
    EXPECT_LT(bytes.indexOf("moov"), bytes.indexOf("mdat"));
}

TEST(MediaRun, SoundOnAVideoTargetFailsAndLeavesNothing)
{
    QTemporaryDir dir;
    const QString sound = make(dir.filePath("tone.mp3"), {"-f", "lavfi", "-i", "sine=duration=0.5"});
    int code = -1;
    const QJsonObject result = lastJsonLine(runDevDriver({"run", "convert.video.mp4", sound}, dir.path(), &code));
    EXPECT_NE(code, 0);
    EXPECT_TRUE(QJsonDocument(result).toJson().contains("This file has no video"));
    // Only the source is listed, so a failed job leaves no partial or temporary file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"tone.mp3"});
}

TEST(MediaRun, TheConvertWheelOffersEveryOtherTarget)
{
    QTemporaryDir dir;
    // The file is written with no content, so the wheel's offers can come only from its name. Each
    // expected set leaves out the file's own format, as the mov, mp3 and m4a cases show.
    const QString clip = writeFile(dir.filePath("clip.mov"));
    const QSet<QString> video = offered(clip, dir.path());
    EXPECT_EQ(video, (QSet<QString>{"mp4", "webm", "gif", "mp3", "m4a", "mkv", "wav", "avi", "webp", "hevc",
                                    "prores", "flac", "ogg", "opus", "aiff"}));

    const QSet<QString> song = offered(writeFile(dir.filePath("song.mp3")), dir.path());
    EXPECT_EQ(song, (QSet<QString>{"m4a", "wav", "flac", "aiff", "ogg", "opus", "alac", "caf", "m4r"}));
    EXPECT_TRUE(offered(writeFile(dir.filePath("voice.m4a")), dir.path()).contains("alac"));
    EXPECT_FALSE(offered(writeFile(dir.filePath("voice.m4a")), dir.path()).contains("m4a"));
}

namespace {

// A run stopped by SIGTERM, at the moment the test says, ends as a cancelled job: exit status
// 1, a last line that says so, and nothing beside the source.
void expectSigtermCancels(const std::function<bool(pid_t)>& moment)
{
    QTemporaryDir dir;
    // Twenty seconds at 25 frames per second make 500 frames of 640x480, enough that the encode is
    // still running when the signal arrives.
    const QString source = make(dir.filePath("long.mov"), {"-f", "lavfi", "-i",
                                                           "testsrc=size=640x480:rate=25:duration=20", "-c:v",
                                                           "mpeg4", "-q:v", "31"});
    // The driver is started here rather than through runDevDriver so the test holds the pid it
    // inspects and signals. Config and cache go under the temporary folder.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.path() + QStringLiteral("/cache"));
    env.remove(QStringLiteral("QUORVENDA_TEST_HARNESS"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QV_BUILD_DIR "/quorvenda-dev"), {"run", "convert.video.webm", source});
    ASSERT_TRUE(process.waitForStarted());
    const auto pid = pid_t(process.processId());
    // Polls for the moment, or for the process's end, for up to two minutes. If the driver exits
    // first, the next assertion fails and prints its standard error.
    ASSERT_TRUE(waitFor([&] { return moment(pid) || process.state() != QProcess::Running; }, 120000));
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(process.waitForFinished(120000));
    // A normal exit shows the driver caught SIGTERM and ended on its own. Had the signal's default
    // action killed it, Qt would report a crash exit.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(lastJsonLine(process.readAllStandardOutput().trimmed()).value("state").toString(), "cancelled");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"long.mov"});
}

// The process's handlers as /proc tells them: whether it catches SIGTERM.
bool catchesSigterm(pid_t pid)
{
    // SigCgt is a hexadecimal mask in which bit n-1 is set when signal n is caught. For SIGTERM,
    // signal 15, a mask of 0000000000004000 shifted right by 14 gives 1. A process already gone
    // has no status file and reads as not catching.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

// Whether a process of that name runs below pid, at any depth.
bool runsBelow(pid_t pid, const QByteArray& name)
{
    QHash<pid_t, pid_t> parents;
    QHash<pid_t, QByteArray> names;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t each = pid_t(entry.toInt(&number));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The command name sits in parentheses and may itself hold ')' or spaces, so the last ')'
        // is taken as its end.
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        names.insert(each, line.mid(open + 1, close - open - 1));
        // After ") " come the state and then the parent's pid. For "812 (ffmpeg) R 790 ...",
        // value(1) is "790".
        parents.insert(each, pid_t(line.mid(close + 2).split(' ').value(1).toInt()));
    }
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (it.value() != name)
            continue;
        // An unknown pid maps to 0, which ends the walk just as pid 1 does. A process that
        // vanishes between reads only shortens a chain.
        for (pid_t up = parents.value(it.key()); up > 1; up = parents.value(up)) {
            if (up == pid)
                return true;
        }
    }
    return false;
}

} // namespace

// SIGTERM is sent once an ffmpeg process shows up anywhere below the driver, so the job is
// cancelled in the middle of an encode.
TEST(MediaRun, SigtermDuringAnEncodeCancelsAndPlacesNothing)
{
    // Once FFmpeg encodes, below the driver.
    expectSigtermCancels([](pid_t pid) { return runsBelow(pid, "ffmpeg"); });
}

// The check turns true as soon as the driver installs its SIGTERM handler, the earliest point at
// which the signal no longer ends it by default.
TEST(MediaRun, SigtermAsTheRunStartsCancelsAndPlacesNothing)
{
    // As soon as the driver takes the signal: before its application, catalogue or worker.
    expectSigtermCancels(catchesSigterm);
}
