#include "engines/media/MediaToolFixture.h"

#include "engines/media/probe/WaveSamples.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"

using namespace qv;

namespace {

class WaveSamplesTest : public test::MediaTool {
protected:
    // The samples' MD5 as FFmpeg decodes them, through `filter` when one is given.
    static QByteArray samples(const QString& path, const QString& filter = {})
    {
        QStringList args{"-nostdin", "-v", "error", "-i", "file:" + path};
        if (!filter.isEmpty())
            args << "-af" << filter;
        QByteArray output;
        EXPECT_EQ(test::runProgram(QStringLiteral("ffmpeg"), args << "-f" << "md5" << "-", &output), 0);
        return output.trimmed();
    }
};

} // namespace

// Several blocks from each end, an odd number of frames, a middle turned where it stands: the
// same samples as FFmpeg's own reverse, the header as it was.
TEST_F(WaveSamplesTest, TurnsTheSamplesRoundAsFFmpegDoes)
{
    for (const char* length : {"26.0001", "0.00002"}) {
        const QString wave = make(QStringLiteral("noise %1.wav").arg(length),
                                  {"-f", "lavfi", "-i", QStringLiteral("anoisesrc=d=%1:c=pink:r=48000").arg(length),
                                   "-f", "lavfi", "-i", QStringLiteral("sine=d=%1:r=48000").arg(length),
                                   "-filter_complex", "join=inputs=2:channel_layout=stereo", "-c:a", "pcm_s16le",
                                   "-rf64", "auto", "-fflags", "+bitexact"});
        const QByteArray turned = samples(wave, "areverse");
        const qint64 size = QFileInfo(wave).size();
        WaveSamples::reverse(wave);
        EXPECT_EQ(QFileInfo(wave).size(), size);
        EXPECT_EQ(samples(wave), turned) << length;
    }
}

TEST_F(WaveSamplesTest, RefusesWhatIsNoWaveAndStopsWhenAsked)
{
    const QString other = make("tone.flac", {"-f", "lavfi", "-i", "sine=d=1"});
    EXPECT_THROW(WaveSamples::reverse(other), EngineError);

    const QString wave = make("tone.wav", {"-f", "lavfi", "-i", "sine=d=1"});
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(WaveSamples::reverse(wave, stop.get_token()), CancellationError);
}
