// Media files that are not what they seem at first sight, run through the application's own
// code: junk before an MP3, sound alone in a video container, chapters, Opus rates, a clip with
// one key frame. ffprobe says what came out.

#include "engines/media/probe/OggPages.h"
#include "support/DevDriver.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <tuple>

using namespace qv::test;
using qv::OggPages;

namespace {

// Each test gets a fresh fixture, so every test has its own temporary home whose "files" folder
// holds the inputs it makes. The output-path checks expect the tools' outputs to land in the same
// folder. The directory goes away with the fixture.
class MediaInputsRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT here ends the test before its body runs, so no test writes into a folder that
        // was never made.
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir(home.path()).mkpath("files"));
        folder = home.filePath("files");
    }

    // Runs ffmpeg on the given arguments, writes to folder/name and returns that path even when
    // ffmpeg fails. EXPECT_EQ is used because gtest's ASSERT macros work only in functions
    // returning void, so a failed make is recorded and the test fails at a later check.
    QString make(const QString& name, const QStringList& arguments)
    {
        const QString path = folder + "/" + name;
        // "-y" overwrites a file of the same name, and "-nostdin" keeps ffmpeg from reading the
        // terminal. The "file:" prefix makes ffmpeg take the path as a plain file even if the name
        // contains a colon.
        EXPECT_EQ(runProgram(QStringLiteral("ffmpeg"),
                             QStringList{"-nostdin", "-v", "error", "-y"} + arguments + QStringList{"file:" + path}),
                  0)
            << name.toStdString();
        return path;
    }

    static bool hasEncoder(const QString& name)
    {
        QByteArray output;
        runProgram(QStringLiteral("ffmpeg"), {"-hide_banner", "-encoders"}, &output);
        // The spaces on both sides keep a name from matching inside a longer encoder name in
        // ffmpeg's listing. ffmpeg's exit code is not checked, so a failed run just yields false.
        return QString::fromUtf8(output).contains(QRegularExpression(" " + name + " "));
    }

    DriverRun run(const QStringList& args) { return runDriverJob(args, home.path()); }

    // Returns ffprobe's output with the surrounding whitespace removed, so a one-value query
    // compares directly with strings such as "aac,44100". A nonzero exit is recorded, but the
    // output is still returned.
    static QByteArray probe(const QString& path, const QStringList& arguments)
    {
        QByteArray output;
        EXPECT_EQ(runProgram(QStringLiteral("ffprobe"),
                             QStringList{"-v", "error"} + arguments + QStringList{"file:" + path}, &output),
                  0)
            << path.toStdString();
        return output.trimmed();
    }

    static double duration(const QString& path)
    {
        return probe(path, {"-show_entries", "format=duration", "-of", "csv=p=0"}).toDouble();
    }

    // The end of the last chapter in seconds, 0 without chapters.
    static double lastChapterEnd(const QString& path)
    {
        double end = 0;
        // Each chapter gives one line. Blank lines are skipped and the largest end wins, so
        // chapters ending at 4, 8 and 12 give 12.
        for (const QByteArray& line : probe(path, {"-show_entries", "chapter=end_time", "-of", "csv=p=0"}).split('\n'))
            if (!line.trimmed().isEmpty())
                end = std::max(end, line.trimmed().toDouble());
        return end;
    }

    // Lists the ids the dev driver's wheel command offers for a file, by kind "tools" or
    // "convert", in the order they appear in its output, duplicates kept.
    QStringList wheelIds(const QString& kind, const QString& file) const
    {
        QStringList found;
        // Matches quoted ids of the form tool.x.y or convert.x.y, such as "tool.audio.fade", and
        // captures them without the quotes; being static, the pattern is built once.
        static const QRegularExpression id(QStringLiteral("\"((tool|convert)\\.[a-z]+\\.[A-Za-z0-9]+)\""));
        const QString text = QString::fromUtf8(runDevDriver({"wheel", kind, file}, home.path()));
        for (auto it = id.globalMatch(text); it.hasNext();)
            found.append(it.next().captured(1));
        return found;
    }

    // 12 s of picture and sound with the chapters 0-4, 4-8 and 8-12.
    QString chaptered(const QString& name)
    {
        // The metadata uses ffmpeg's ffmetadata format with a timebase of 1/1000, so START=4000
        // and END=8000 mean 4 s and 8 s.
        const QString metadata = writeFile(folder + "/chapters.txt",
                                           ";FFMETADATA1\n"
                                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=4000\ntitle=One\n"
                                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=4000\nEND=8000\ntitle=Two\n"
                                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=8000\nEND=12000\ntitle=Three\n");
        // "-g 10" at 10 frames a second puts a key frame at every whole second, where the chapter
        // bounds also fall. "-map_chapters 2" takes the chapters from the third input, the
        // metadata file.
        return make(name, {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=12", "-f", "lavfi", "-i",
                           "sine=duration=12", "-f", "ffmetadata", "-i", "file:" + metadata, "-map", "0:v", "-map",
                           "1:a", "-map_chapters", "2", "-c:v", "libx264", "-preset", "ultrafast", "-g", "10",
                           "-pix_fmt", "yuv420p", "-c:a", "aac"});
    }

    QTemporaryDir home;
    // Absolute path of the "files" folder under home, set in SetUp before any test body runs.
    QString folder;
};

} // namespace

// Junk before the MP3 frames must not change what is decoded. The result must be AAC at 44.1 kHz,
// the sine source's default rate, and about 13.6 s long.
TEST_F(MediaInputsRun, AnMp3BehindJunkConvertsToItsOwnSound)
{
    const QString song = make("plain.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=13.6", "-c:a",
                                            "libmp3lame", "-b:a", "128k"});
    // The 100000 junk bytes go in front of the whole MP3, and the joined file keeps the .mp3 name.
    const QString source = writeFile(folder + "/junk.mp3", amrLookingJunk(100000) + readFile(song));

    const DriverRun result = run({"convert.audio.m4a", source});
    ASSERT_EQ(result.code, 0) << QJsonDocument(result.result).toJson().toStdString();
    // The conversion is expected to write next to its source, with the source's name and the .m4a
    // suffix.
    const QString placed = folder + "/junk.m4a";
    ASSERT_EQ(result.outputs(), QStringList{placed});
    EXPECT_EQ(probe(placed, {"-show_entries", "stream=codec_name,sample_rate", "-of", "csv=p=0"}), "aac,44100");
    EXPECT_NEAR(duration(placed), 13.6, 1.0);
}

TEST_F(MediaInputsRun, AnMp3BehindJunkSplitsIntoEqualParts)
{
    const QString song = make("plain.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=12", "-c:a",
                                            "libmp3lame", "-b:a", "128k"});
    // Taken into a length guessed from the bitrate, the junk would make the last part a sliver.
    const QString source = writeFile(folder + "/junk.mp3", amrLookingJunk(100000) + readFile(song));
    // The options ask for 3 parts, so 12 s of sound should give three files of about 4 s each,
    // within 0.6 s.
    const DriverRun result = run({"tool.audio.split", "--options", R"({"split":{"parts":{"_0":3}}})", source});
    ASSERT_EQ(result.code, 0) << QJsonDocument(result.result).toJson().toStdString();
    // The split reports one output, the directory of its parts. Sorting entryList by name gives
    // the parts in order.
    const QDir parts(result.outputs().value(0));
    const QStringList names = parts.entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(names.size(), 3) << names.join(", ").toStdString();
    for (const QString& name : names) {
        // The first part starts with what is left of the junk, which FFmpeg reports on a line of its own.
        const QByteArray length =
            probe(parts.filePath(name), {"-show_entries", "format=duration", "-of", "csv=p=0"}).split('\n').last();
        EXPECT_NEAR(length.toDouble(), 4.0, 0.6) << name.toStdString();
    }
}

TEST_F(MediaInputsRun, ChaptersAreCutToWhatATrimKeeps)
{
    const QString source = chaptered("talk.mp4");
    // The re-encoding path and the fast path each run on the same source. Each result is removed
    // after its checks, so the second run starts from the same folder as the first.
    for (const bool fast : {false, true}) {
        const QString options = QStringLiteral(R"({"trimStart":5,"trimEnd":7,"fastTrim":%1})")
                                    .arg(fast ? "true" : "false");
        const DriverRun result = run({"tool.video.trim", "--options", options, source});
        ASSERT_EQ(result.code, 0) << QJsonDocument(result.result).toJson().toStdString();
        const QString placed = result.outputs().value(0);
        const double length = duration(placed);
        // The checks expect only the span from 5 s to 7 s of the 12 s to remain, about 2 s. Some
        // chapter must then reach past 1.5 s, and none may end more than 0.05 s past the cut's
        // end.
        EXPECT_LT(length, 3.0) << fast;
        EXPECT_GT(lastChapterEnd(placed), 1.5) << fast;
        EXPECT_LE(lastChapterEnd(placed), length + 0.05) << fast;
        EXPECT_TRUE(QFile::remove(placed));
    }
}

// Every file each tool produces is checked against its own length. For example, speed 2 leaves 6 s
// of the 12 s, and a chapter still ending at 12 s would fail.
TEST_F(MediaInputsRun, NoToolLeavesChaptersPastTheEnd)
{
    const QString source = chaptered("talk.mp4");
    const QString other = chaptered("more.mp4");
    const struct {
        QStringList args;
    } runs[] = {
        {{"tool.video.speed", "--options", R"({"speed":2})", source}},
        {{"tool.video.reverse", source}},
        {{"tool.video.merge", source, other}},
        {{"tool.video.split", "--options", R"({"split":{"parts":{"_0":2}}})", source}},
    };
    for (const auto& row : runs) {
        const DriverRun result = run(row.args);
        ASSERT_EQ(result.code, 0) << QJsonDocument(result.result).toJson().toStdString();
        QStringList files = result.outputs();
        // Split reports a directory of pieces rather than files. Its files replace the list, so
        // each piece is checked on its own.
        if (QFileInfo(files.value(0)).isDir()) {
            const QDir pieces(files.first());
            files.clear();
            for (const QString& piece : pieces.entryList(QDir::Files))
                files.append(pieces.filePath(piece));
        }
        // Without this, a run with no files, or an empty directory of pieces, would pass the loop
        // below without checking anything.
        ASSERT_FALSE(files.isEmpty()) << row.args.first().toStdString();
        for (const QString& file : files)
            EXPECT_LE(lastChapterEnd(file), duration(file) + 0.05) << file.toStdString();
    }
}

// A WebM holding only Opus sound must be offered and handled as audio, while a WebM with a picture
// stays a video.
TEST_F(MediaInputsRun, SoundAloneInAVideoContainerIsSound)
{
    const QString webm = make("voice.webm", {"-f", "lavfi", "-i", "sine=duration=3", "-c:a", "libopus"});
    const QStringList tools = wheelIds("tools", webm);
    EXPECT_TRUE(tools.contains("tool.audio.normalize")) << tools.join(' ').toStdString();
    EXPECT_FALSE(tools.contains("tool.video.mute")) << tools.join(' ').toStdString();
    EXPECT_TRUE(wheelIds("convert", webm).contains("convert.audio.mp3"));

    // Every sound tool the wheel offers works on it.
    for (const QStringList& args : QList<QStringList>{{"tool.audio.normalize", webm},
                                                      {"tool.audio.trim", "--options", R"({"trimEnd":1})", webm},
                                                      {"tool.audio.split", webm},
                                                      {"tool.audio.removeMetadata", webm},
                                                      {"tool.audio.sampleRate", webm},
                                                      {"convert.audio.opus", webm}}) {
        const DriverRun result = run(args);
        EXPECT_EQ(result.code, 0) << QJsonDocument(result.result).toJson().toStdString();
    }

    // An MP4 that holds sound and its cover picture is sound too; a 3GP with AAC alone as well.
    const QString cover = make("cover.png", {"-f", "lavfi", "-i", "color=red:size=32x32", "-frames:v", "1"});
    const QString song = make("song.mp4", {"-f", "lavfi", "-i", "sine=duration=1", "-i", "file:" + cover, "-map", "0",
                                           "-map", "1", "-c:a", "aac", "-c:v", "png", "-disposition:v",
                                           "attached_pic"});
    EXPECT_TRUE(wheelIds("tools", song).contains("tool.audio.fade"));
    // 8 kHz mono AAC in a 3GP with no picture stream at all.
    const QString phone = make("memo.3gp", {"-f", "lavfi", "-i", "sine=duration=1", "-ar", "8000", "-ac", "1",
                                            "-c:a", "aac"});
    EXPECT_TRUE(wheelIds("tools", phone).contains("tool.audio.fade"));

    // A video stays a video.
    const QString movie = make("movie.webm", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=5:duration=1", "-c:v",
                                              "libvpx", "-b:v", "200k"});
    // Snapshot is a video tool, so its offer shows that the file is taken as a video.
    EXPECT_TRUE(wheelIds("tools", movie).contains("tool.video.snapshot"));
}

// A picture without sound should be offered no sound output and no extraction, yet still the plain
// video conversions and tools. MP4 and AVI are both tried, so the container does not decide it.
TEST_F(MediaInputsRun, AVideoWithoutSoundIsOfferedNothingThatNeedsSound)
{
    const QStringList picture{"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=5:duration=1"};
    const QString mp4 = make("screen.mp4", picture + QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    const QString avi = make("screen.avi", picture + QStringList{"-c:v", "mpeg4"});
    // Every id here writes or takes out sound, so each must be missing for the silent files and
    // present for the voiced AVI at the end.
    const QStringList needSound{"convert.video.mp3", "convert.video.m4a", "convert.video.wav", "convert.video.flac",
                                "convert.video.ogg", "convert.video.opus", "convert.video.aiff",
                                "tool.video.extractAudio"};
    for (const QString& file : {mp4, avi}) {
        const QStringList offered = wheelIds("convert", file) + wheelIds("tools", file);
        for (const QString& id : needSound)
            EXPECT_FALSE(offered.contains(id)) << id.toStdString() << " offered for " << file.toStdString();
        EXPECT_TRUE(offered.contains("convert.video.mov")) << file.toStdString();
        EXPECT_TRUE(offered.contains("tool.video.reverse")) << file.toStdString();
    }
    // What is offered works without sound.
    for (const QString& id : {QStringLiteral("convert.video.mov"), QStringLiteral("tool.video.reverse")}) {
        const DriverRun result = run({id, mp4});
        EXPECT_EQ(result.code, 0) << QJsonDocument(result.result).toJson().toStdString();
    }
    // Mute is offered all the same, and gives a copy of its streams.
    for (const QString& file : {mp4, avi}) {
        EXPECT_TRUE(wheelIds("tools", file).contains("tool.video.mute")) << file.toStdString();
        const DriverRun muted = run({"tool.video.mute", file});
        ASSERT_EQ(muted.code, 0) << QJsonDocument(muted.result).toJson().toStdString();
        ASSERT_EQ(muted.outputs().size(), 1);
        const QString copy = muted.outputs().first();
        // For screen.mp4 the copy must be "screen (muted).mp4"; completeBaseName keeps everything
        // before the last dot.
        EXPECT_EQ(QFileInfo(copy).fileName(), QFileInfo(file).completeBaseName() + " (muted)." + QFileInfo(file).suffix());
        const QStringList streams{"-show_entries", "stream=codec_type,codec_name,nb_frames", "-of", "csv=p=0"};
        // Equal codec types, codec names and frame counts, stream by stream, show that mute left
        // the silent file's streams as they were.
        EXPECT_EQ(probe(copy, streams), probe(file, streams)) << copy.toStdString();
    }

    // The same video with sound is offered all of it, and its sound comes out.
    const QString voiced = make("talk.avi", picture + QStringList{"-f", "lavfi", "-i", "sine=duration=1", "-c:v",
                                                                  "mpeg4", "-c:a", "mp3"});
    const QStringList offered = wheelIds("convert", voiced) + wheelIds("tools", voiced);
    for (const QString& id : needSound)
        EXPECT_TRUE(offered.contains(id)) << id.toStdString() << " not offered";
    const DriverRun extracted = run({"tool.video.extractAudio", voiced});
    EXPECT_EQ(extracted.code, 0) << QJsonDocument(extracted.result).toJson().toStdString();
}

TEST_F(MediaInputsRun, AmrInA3gpIsSound)
{
    if (!hasEncoder("libopencore_amrnb"))
        GTEST_SKIP() << "this FFmpeg has no AMR encoder";
    // AMR-NB takes only 8 kHz mono, hence "-ar 8000 -ac 1", and 12.2k is one of its fixed
    // bitrates.
    const QString memo = make("memo.3gp", {"-f", "lavfi", "-i", "sine=duration=2", "-ar", "8000", "-ac", "1", "-c:a",
                                           "libopencore_amrnb", "-b:a", "12.2k"});
    EXPECT_TRUE(wheelIds("tools", memo).contains("tool.audio.fade"));
    for (const QStringList& args : QList<QStringList>{{"tool.audio.split", memo}, {"tool.audio.normalize", memo}}) {
        const DriverRun result = run(args);
        EXPECT_EQ(result.code, 0) << QJsonDocument(result.result).toJson().toStdString();
    }
}

// A phone's 3GP keeps its AMR in packets of 50 frames, of which FFmpeg 5.1 decodes the first:
// every road that writes its sound anew heard 0.32 s of the 15.2 s, or fell over.
TEST_F(MediaInputsRun, APhonesAmrIsHeardWholeWhereverItsSoundIsWritten)
{
    const QString phone = folder + "/phone.3gp";
    // The stored sample is copied into the temporary folder, so the tools write their outputs
    // there and not beside the file in the source tree.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/phone/h263-amr.3gp"), phone));
    // Decodes the first sound stream to the null muxer and reads back how much sound came out.
    // asetpts=N/SR/TB restamps each frame from the count of samples so far, so the time measures
    // decoded samples rather than the container's timestamps.
    const auto heard = [](const QString& path) {
        QByteArray output;
        runProgram(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-i", "file:" + path, "-map", "0:a:0", "-af",
                                              "asetpts=N/SR/TB", "-f", "null", "-", "-progress", "pipe:1"},
                   &output);
        const qsizetype at = output.lastIndexOf("out_time_us=");
        // The progress block repeats, so the last "out_time_us=" holds the final time. 12 is that
        // key's length, microseconds are divided by 1e6, and a missing key gives 0.
        return at < 0 ? 0.0 : output.mid(at + 12, output.indexOf('\n', at) - at - 12).toDouble() / 1e6;
    };
    // Each road pairs an id with the seconds of sound its output should hold: 15.2 s for the
    // conversions, and 7.6 s for speed, whose run without options is expected to play twice as
    // fast.
    const QList<std::pair<QString, double>> roads{
        {"convert.video.mp3", 15.2}, {"convert.video.mp4", 15.2}, {"tool.video.speed", 7.6}};
    for (const auto& [id, seconds] : roads) {
        const DriverRun result = run({id, phone});
        ASSERT_EQ(result.code, 0) << id.toStdString() << QJsonDocument(result.result).toJson().toStdString();
        ASSERT_EQ(result.outputs().size(), 1);
        EXPECT_NEAR(heard(result.outputs().first()), seconds, 0.15) << id.toStdString();
    }
    // Copies keep its H.263, which MP4 cannot hold, in its own 3GP.
    const DriverRun muted = run({"tool.video.mute", phone});
    ASSERT_EQ(muted.code, 0) << QJsonDocument(muted.result).toJson().toStdString();
    EXPECT_EQ(probe(muted.outputs().value(0), {"-show_entries", "stream=codec_name", "-of", "csv=p=0"}), "h263");
    const DriverRun split = run({"tool.video.split", phone});
    ASSERT_EQ(split.code, 0) << QJsonDocument(split.result).toJson().toStdString();
    // With no options the split is expected to make two pieces named after the source, whose sound
    // adds up to the whole 15.2 s.
    EXPECT_NEAR(heard(split.outputs().value(0) + "/phone 1.3gp") + heard(split.outputs().value(0) + "/phone 2.3gp"),
                15.2, 0.15);
    const QString second = folder + "/phone again.3gp";
    ASSERT_TRUE(QFile::copy(phone, second));
    // Merging the phone with its second copy should give 2 × 15.2 = 30.4 s, within 0.3 s.
    const DriverRun merged = run({"tool.video.merge", phone, second});
    ASSERT_EQ(merged.code, 0) << QJsonDocument(merged.result).toJson().toStdString();
    EXPECT_NEAR(heard(merged.outputs().value(0)), 30.4, 0.3);
    // The count expects the two inputs plus five single-file outputs: two conversions, speed, mute
    // and merge. The split's pieces sit in a directory, which QDir::Files leaves out.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 7);
}

// A voice memo is a 3GP of AMR alone: its copies went to the MP4 writer, which holds no AMR, and
// Remove Meta and Merge failed on every one. So did Mute and Rotate of a phone's 3GP renamed .mp4,
// and Remove Meta of one renamed .mov.
TEST_F(MediaInputsRun, AVoiceMemoAndAPhonesClipUnderAnyNameAreCopiedIntoA3gp)
{
    const QString phone = folder + "/phone.3gp";
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/phone/h263-amr.3gp"), phone));
    // FFmpeg copies the phone's packets of 50 frames into AMR's own file, and back a frame each.
    const QString frames = make("voice.amr", {"-i", "file:" + phone, "-vn", "-c:a", "copy", "-f", "amr"});
    const QStringList streams{"-show_entries", "stream=codec_name", "-of", "csv=p=0"};
    for (const char* name : {"voice.3gp", "voice.3g2", "voice.m4a"}) {
        // voice.m4a is written by the 3gp muxer too, so it is a 3GP under an M4A name; only the
        // .3g2 name gets the 3g2 muxer.
        const QString memo = make(name, {"-i", "file:" + frames, "-c:a", "copy", "-f",
                                         QString::fromLatin1(name).endsWith("3g2") ? "3g2" : "3gp"});
        const QStringList tools = wheelIds("tools", memo);
        ASSERT_TRUE(tools.contains("tool.audio.removeMetadata")) << name << tools.join(' ').toStdString();
        const DriverRun stripped = run({"tool.audio.removeMetadata", memo});
        ASSERT_EQ(stripped.code, 0) << name << QJsonDocument(stripped.result).toJson().toStdString();
        EXPECT_EQ(probe(stripped.outputs().value(0), streams), "amr_nb") << name;
        // Still amr_nb and still 15.2 s long: the stripped memo kept all of its sound.
        EXPECT_NEAR(duration(stripped.outputs().value(0)), 15.2, 0.1) << name;
        const QString again = folder + "/again " + name;
        ASSERT_TRUE(QFile::copy(memo, again));
        const DriverRun merged = run({"tool.audio.merge", memo, again});
        ASSERT_EQ(merged.code, 0) << name << QJsonDocument(merged.result).toJson().toStdString();
        EXPECT_NEAR(duration(merged.outputs().value(0)), 30.4, 0.2) << name;
    }

    const QString renamed = folder + "/phone.mp4";
    ASSERT_TRUE(QFile::copy(phone, renamed));
    const DriverRun muted = run({"tool.video.mute", renamed});
    ASSERT_EQ(muted.code, 0) << QJsonDocument(muted.result).toJson().toStdString();
    // The muted copy keeps the renamed file's .mp4 suffix and holds only the H.263 stream.
    EXPECT_EQ(QFileInfo(muted.outputs().value(0)).fileName(), "phone (muted).mp4");
    EXPECT_EQ(probe(muted.outputs().value(0), streams), "h263");
    const DriverRun stripped = run({"tool.video.removeMetadata", renamed});
    ASSERT_EQ(stripped.code, 0) << QJsonDocument(stripped.result).toJson().toStdString();
    // One line per stream, in stream order: the picture's codec, then the sound's.
    EXPECT_EQ(probe(stripped.outputs().value(0), streams), "h263\namr_nb");
    // The MOV writer refuses those packets of many frames as the 3GP writer does.
    const QString movie = folder + "/phone.mov";
    ASSERT_TRUE(QFile::copy(phone, movie));
    const DriverRun movieStripped = run({"tool.video.removeMetadata", movie});
    ASSERT_EQ(movieStripped.code, 0) << QJsonDocument(movieStripped.result).toJson().toStdString();
    EXPECT_EQ(probe(movieStripped.outputs().value(0), streams), "h263\namr_nb");
    EXPECT_NEAR(duration(movieStripped.outputs().value(0)), 15.2, 0.1);
    // An MP4's turn is written in the file, its streams copied: here by the 3GP writer too.
    const DriverRun turned = run({"tool.video.rotate", renamed});
    ASSERT_EQ(turned.code, 0) << QJsonDocument(turned.result).toJson().toStdString();
    EXPECT_EQ(QFileInfo(turned.outputs().value(0)).fileName(), "phone (rotated).mp4");
    // default=nw=1:nk=1 prints bare values without section wrappers or keys, one per line.
    EXPECT_EQ(probe(turned.outputs().value(0), {"-show_entries", "stream=codec_name", "-of", "default=nw=1:nk=1"}),
              "h263\namr_nb");
    EXPECT_EQ(probe(turned.outputs().value(0), {"-select_streams", "v", "-show_entries", "stream_side_data=rotation",
                                                 "-of", "csv=p=0"}),
              "-90");
    EXPECT_NEAR(duration(turned.outputs().value(0)), 15.2, 0.1);
}

// An Ogg video and a Windows Media video were copied into Matroska under their own names; a sound
// alone in an .ogv was offered no Remove Meta at all.
TEST_F(MediaInputsRun, OggAndWindowsMediaCopiesStayInTheirOwnFormat)
{
    const QStringList picture{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=3", "-f", "lavfi", "-i",
                              "sine=duration=3", "-metadata", "title=Secret"};
    const QString ogv = make("clip.ogv", picture + QStringList{"-c:v", "libtheora", "-c:a", "libvorbis"});
    const QString wmv = make("clip.wmv", picture + QStringList{"-c:v", "wmv2", "-c:a", "wmav2"});
    const QStringList format{"-show_entries", "format=format_name", "-of", "csv=p=0"};
    const QStringList streams{"-show_entries", "stream=codec_name", "-of", "default=nw=1:nk=1"};
    // Each tuple holds a file, the format_name ffprobe should report for its copies, and its
    // codecs one per line, video first.
    for (const auto& [file, kind, codecs] : {std::tuple{ogv, "ogg", "theora\nvorbis"}, std::tuple{wmv, "asf", "wmv2\nwmav2"}}) {
        for (const char* tool : {"tool.video.mute", "tool.video.removeMetadata"}) {
            const DriverRun result = run({tool, file});
            ASSERT_EQ(result.code, 0) << tool << QJsonDocument(result.result).toJson().toStdString();
            const QString made = result.outputs().value(0);
            EXPECT_EQ(probe(made, format), kind) << tool;
            // Mute drops the sound, so only the first line, the video codec, should remain;
            // remove-metadata keeps both.
            EXPECT_EQ(probe(made, streams), QString::fromLatin1(tool).endsWith("mute") ? QByteArray(codecs).split('\n').first()
                                                                                        : QByteArray(codecs))
                << tool;
            EXPECT_NEAR(duration(made), 3.0, 0.15) << tool;
        }
    }

    // "-f ogg" writes Vorbis sound alone under the .ogv name.
    const QString sound = make("voice.ogv", {"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "libvorbis", "-metadata",
                                             "title=Secret", "-f", "ogg"});
    ASSERT_TRUE(wheelIds("tools", sound).contains("tool.audio.removeMetadata"));
    const DriverRun stripped = run({"tool.audio.removeMetadata", sound});
    ASSERT_EQ(stripped.code, 0) << QJsonDocument(stripped.result).toJson().toStdString();
    EXPECT_EQ(probe(stripped.outputs().value(0), format), "ogg");
    // An empty answer means the title tag set on the source is gone from the copy.
    EXPECT_EQ(probe(stripped.outputs().value(0), {"-show_entries", "format_tags=title", "-of", "csv=p=0"}), "");
    EXPECT_NEAR(duration(stripped.outputs().value(0)), 2.0, 0.05);
}

// Opus encodes only at 8, 12, 16, 24 and 48 kHz. A change to 44.1 kHz must therefore move to AAC
// in M4A and say so, while 48 kHz stays Opus.
TEST_F(MediaInputsRun, AnOpusRateOpusCannotHoldBecomesM4a)
{
    const QString voice = make("voice.opus", {"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "libopus"});
    const DriverRun odd = run({"tool.audio.sampleRate", "--options", R"({"sampleRate":44100})", voice});
    ASSERT_EQ(odd.code, 0) << QJsonDocument(odd.result).toJson().toStdString();
    // The name shows the rate as "44 kHz", while the message below writes "44.1 kHz".
    ASSERT_EQ(odd.outputs(), QStringList{folder + "/voice (44 kHz).m4a"});
    EXPECT_EQ(probe(odd.outputs().first(), {"-show_entries", "stream=codec_name,sample_rate", "-of", "csv=p=0"}),
              "aac,44100");
    EXPECT_EQ(odd.messages(), QStringList{"OPUS can't hold 44.1 kHz: saved as M4A"});

    const DriverRun fitting = run({"tool.audio.sampleRate", "--options", R"({"sampleRate":48000})", voice});
    ASSERT_EQ(fitting.code, 0) << QJsonDocument(fitting.result).toJson().toStdString();
    EXPECT_EQ(fitting.outputs(), QStringList{folder + "/voice (48 kHz).opus"});

    // A conversion keeps its format and takes the nearest rate it can write.
    const QString wav = make("tone.wav", {"-f", "lavfi", "-i", "sine=duration=1"});
    // A conversion asked for 22.05 kHz stays Opus and takes the nearest Opus rate, 24 kHz, with a
    // message saying so.
    const DriverRun converted = run({"convert.audio.opus", "--options", R"({"sampleRate":22050})", wav});
    ASSERT_EQ(converted.code, 0) << QJsonDocument(converted.result).toJson().toStdString();
    EXPECT_EQ(converted.messages(), QStringList{"OPUS can't use 22.05 kHz: used 24 kHz"});
    EXPECT_EQ(probe(converted.outputs().value(0), {"-show_entries", "stream=codec_name", "-of", "csv=p=0"}), "opus");
}

TEST_F(MediaInputsRun, AClipWithOneKeyFrameStillSplits)
{
    // "-g 1000" on 60 frames (6 s at 10 fps) leaves the first frame as the only key frame, so no
    // key frame lies at the middle where the split cuts.
    const QString clip = make("one key.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=6", "-f",
                                              "lavfi", "-i", "sine=duration=6", "-c:v", "libx264", "-preset",
                                              "ultrafast", "-g", "1000", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                              "-shortest"});
    // Two parts of 6 s should each be about 3 s, within 0.3 s, and each must still hold H.264
    // video.
    const DriverRun result = run({"tool.video.split", "--options", R"({"split":{"parts":{"_0":2}}})", clip});
    ASSERT_EQ(result.code, 0) << QJsonDocument(result.result).toJson().toStdString();
    const QDir pieces(result.outputs().value(0));
    // Pieces are named after the source's base name, spaces kept, with 1 and 2 appended.
    ASSERT_EQ(pieces.entryList(QDir::Files), (QStringList{"one key 1.mp4", "one key 2.mp4"}));
    for (const QString& piece : pieces.entryList(QDir::Files)) {
        EXPECT_NEAR(duration(pieces.filePath(piece)), 3.0, 0.3) << piece.toStdString();
        EXPECT_EQ(probe(pieces.filePath(piece), {"-select_streams", "v", "-show_entries", "stream=codec_name", "-of",
                                                 "csv=p=0"}),
                  "h264");
    }
}

TEST_F(MediaInputsRun, AnOggSoundOfItsHeadersAloneIsOfferedNothingThatNeedsSound)
{
    if (!hasEncoder("libspeex"))
        GTEST_SKIP() << "FFmpeg has no Speex encoder";
    // "-t 0" on an endless silent source makes ffmpeg write the Speex headers and no sound packet.
    const QString empty = make("empty.spx", {"-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono", "-t", "0", "-c:a", "libspeex"});
    const QString voiced = make("voice.spx", {"-f", "lavfi", "-i", "sine=r=16000:duration=1", "-c:a", "libspeex"});
    // FFmpeg finds no packet in the first, some in the second.
    QByteArray said;
    // ffprobe is expected to exit nonzero here, so runProgram is called directly; probe's
    // EXPECT_EQ on 0 would fail.
    EXPECT_NE(runProgram(QStringLiteral("ffprobe"), {"-v", "error", "-count_packets", "-show_entries",
                                                     "stream=nb_read_packets", "-of", "csv=p=0", "file:" + empty},
                         &said),
              0)
        << said.toStdString();
    EXPECT_GT(probe(voiced, {"-count_packets", "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0"}).toInt(), 0);

    // The same with a last page of one empty packet, where FFmpeg does name a stream.
    QByteArray page = QByteArray("OggS\0\4", 6) + QByteArray(8, '\0') + readFile(empty).mid(14, 4)
        + QByteArray("\2\0\0\0", 4) + QByteArray(4, '\0') + QByteArray("\1\0", 2);
    // The checksum is computed while those bytes are still zero, then written over them
    // little-endian.
    qToLittleEndian<quint32>(OggPages::checksum(page), page.data() + 22);
    // The page goes after the whole empty file, so it becomes the file's last page.
    const QString packet = writeFile(folder + "/packet.spx", readFile(empty) + page);
    EXPECT_TRUE(probe(packet, {"-show_entries", "stream=codec_name", "-of", "csv=p=0"}).contains("speex"));

    for (const QString& file : {empty, packet}) {
        // tool.folder.zip must be the only offer from both kinds of the wheel, for each file.
        EXPECT_EQ(wheelIds("convert", file) + wheelIds("tools", file), QStringList{"tool.folder.zip"}) << file.toStdString();
        // Run anyway, a tool names the cause.
        EXPECT_EQ(run({"tool.audio.compress", file}).failure(), QStringLiteral("This file has no usable audio or video"))
            << file.toStdString();
    }
    // The file with real sound is the control: the same compress tool must be offered for it.
    const QStringList offered = wheelIds("tools", voiced);
    EXPECT_TRUE(offered.contains("tool.audio.compress")) << offered.join(' ').toStdString();
}
