// The demuxers FFmpeg may use on a user's file: one for every sound and video of the catalogue,
// each known to the installed FFmpeg (its own list is the oracle), and never one that opens the
// files a list names.

#include "model/files/FileFormat.h"
#include "platform/processes/FFmpegDemuxers.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

using namespace qv;

namespace {

QStringList listed(const QString& list)
{
    return list.split(QLatin1Char(','));
}

// Every first name FFmpeg gives its demuxers ("mov" for "mov,mp4,m4a,3gp,3g2,mj2").
QSet<QString> installedDemuxers()
{
    QByteArray output;
    test::runProgram(QStringLiteral("ffmpeg"), {"-hide_banner", "-demuxers"}, &output);
    QSet<QString> names;
    static const QRegularExpression line(QStringLiteral(R"(^\s*D\S*\s+([A-Za-z0-9_]+))"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(QString::fromUtf8(output)); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

} // namespace

TEST(FFmpegDemuxers, EverySoundAndVideoOfTheCatalogueHasItsOwn)
{
    const QStringList media = listed(ffmpegMediaDemuxers());
    for (const FileFormat& format : formatCatalogue()) {
        const QStringList own = ffmpegDemuxersOfFormat(format.id);
        if (format.category != FileCategory::audio && format.category != FileCategory::video) {
            EXPECT_TRUE(own.isEmpty()) << format.id.toStdString();
            continue;
        }
        ASSERT_FALSE(own.isEmpty()) << format.id.toStdString();
        for (const QString& name : own)
            EXPECT_TRUE(media.contains(name)) << format.id.toStdString() << ": " << name.toStdString();
    }
    EXPECT_EQ(ffmpegDemuxersOfFormat(QStringLiteral("mp4")), QStringList{QStringLiteral("mov")});
    EXPECT_EQ(ffmpegDemuxersOfFormat(QStringLiteral("webm")), QStringList{QStringLiteral("matroska")});
    EXPECT_TRUE(listed(ffmpegPictureDemuxers()).contains(QStringLiteral("gif")));
}

TEST(FFmpegDemuxers, NoneOpensWhatAFileNames)
{
    // Playlists, manifests, concat lists, compositions, session descriptions and their network
    // streams, numbered or globbed pictures, filter graphs, devices, and the tee of outputs.
    static const QStringList opening{"concat", "hls", "dash", "imf", "webm_dash_manifest", "sdp", "rtp", "rtsp",
                                     "image2", "image2pipe", "lavfi", "tee", "fbdev", "x11grab", "alsa", "pulse",
                                     "video4linux2", "v4l2", "kmsgrab", "jack", "oss", "openal", "libcdio"};
    for (const QString& list : {ffmpegMediaDemuxers(), ffmpegPictureDemuxers()}) {
        for (const QString& name : listed(list))
            EXPECT_FALSE(opening.contains(name)) << name.toStdString();
    }
    for (const QString& name : ffmpegContentTypeDemuxers())
        EXPECT_FALSE(opening.contains(name)) << name.toStdString();
}

TEST(FFmpegDemuxers, EachIsOneTheInstalledFFmpegHas)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    const QSet<QString> installed = installedDemuxers();
    ASSERT_TRUE(installed.contains(QStringLiteral("mov"))) << "FFmpeg's list was not read";
    // Libraries a build may leave out (libopenmpt for tracker modules) are skipped, not failed.
    for (const QString& list : {ffmpegMediaDemuxers(), ffmpegPictureDemuxers()}) {
        for (const QString& name : listed(list)) {
            if (name.startsWith(QLatin1String("lib")) && !installed.contains(name))
                continue;
            EXPECT_TRUE(installed.contains(name)) << name.toStdString();
        }
    }
}

TEST(FFmpegDemuxers, TheDemuxerARefusalNames)
{
    EXPECT_EQ(ffmpegRefusedDemuxer(QStringLiteral("[dash @ 0x55b0c8e3f940] Format not on whitelist 'mov,mp3'\n"
                                                  "file:clip.mp4: Invalid argument")),
              QStringLiteral("dash"));
    EXPECT_EQ(ffmpegRefusedDemuxer(QStringLiteral("[mov,mp4,m4a,3gp,3g2,mj2 @ 0x1] Format not on whitelist 'gif'")),
              QStringLiteral("mov"));
    EXPECT_EQ(ffmpegRefusedDemuxer(QStringLiteral("file:clip.mp4: Invalid data found when processing input")), QString());
}
