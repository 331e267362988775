/*
 * Tests ImageFrames, which reads the frames and delays of animated or multi-page images and writes
 * them out either as one GIF or as numbered PNG files with an ffconcat list. The pure rules come
 * first: the delay given to short or missing delays, size scaling under a limit, and the list's
 * text. The fixture tests build inputs with ffmpeg and ImageMagick in a temporary folder, run
 * `frames`, `writeGIF` or `writeFrameSequence`, and read results back with vipsheader and vips
 * getpoint. Damaged input, a stop request, a full disk and a huge canvas must each raise a set
 * error and leave no destination file. A broken last frame, though, leaves the frames written
 * before it.
 */
#include "engines/image/ImageFrames.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

using namespace qv;

namespace {

class ImageFramesTest : public ::testing::Test {
protected:
    // Every helper writes into this folder, and it goes away with the fixture, so each test starts
    // empty.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // An animation FFmpeg writes from its test pattern: `rate` frames a second, so 25 gives
    // 40 ms frames.
    QString animation(const QString& name, int frames, int rate, const QString& size = "120x80")
    {
        const QString path = dir.filePath(name);
        // The codec follows the name's extension: .gif gets the gif encoder, and any other name
        // gets animated WebP.
        const QString codec = name.endsWith(".gif") ? "gif" : "libwebp_anim";
        // "-loop 0" asks for endless looping. The "file:" prefix makes ffmpeg treat the path as a
        // plain file, and "-y" overwrites one already there.
        const int status = test::runProgram(
            "ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                       "testsrc2=size=" + size + ":rate=" + QString::number(rate), "-frames:v",
                       QString::number(frames), "-c:v", codec, "-loop", "0", "file:" + path});
        // EXPECT rather than ASSERT, since a gtest ASSERT can only be used in a function returning
        // void. On failure the path is still returned, and the checks that read it fail.
        EXPECT_EQ(status, 0);
        return path;
    }

    // Two solid frames shown 0.1 s and 0.25 s.
    QString twoFrameGIF()
    {
        const QString red = dir.filePath("red.png");
        const QString blue = dir.filePath("blue.png");
        const QString path = dir.filePath("two.gif");
        EXPECT_EQ(test::runProgram("convert", {"-size", "50x40", "xc:red", red}), 0);
        EXPECT_EQ(test::runProgram("convert", {"-size", "50x40", "xc:blue", blue}), 0);
        // ImageMagick delays are in hundredths of a second: 10 gives 0.1 s for red and 25 gives
        // 0.25 s for blue.
        EXPECT_EQ(test::runProgram("convert", {"-delay", "10", red, "-delay", "25", blue, "-loop", "0", path}), 0);
        return path;
    }

    // Returns the trimmed text vipsheader prints for one field. The run must exit with 0, and the
    // field name is shown if it does not.
    static QString header(const QString& path, const QString& field)
    {
        QByteArray output;
        EXPECT_EQ(test::runProgram("vipsheader", {"-f", field, path}, &output), 0) << field.toStdString();
        return QString::fromUtf8(output).trimmed();
    }

    QString out(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

} // namespace

TEST(ImageFrameRules, DelaysUnder20MillisecondsOrMissingCountAsATenth)
{
    // No delay, or one under 20 ms, gives 0.1 s. From 20 ms on the milliseconds are divided by
    // 1000, so 40 gives 0.04.
    EXPECT_DOUBLE_EQ(ImageFrames::frameDelay(std::nullopt), 0.1);
    EXPECT_DOUBLE_EQ(ImageFrames::frameDelay(0), 0.1);
    EXPECT_DOUBLE_EQ(ImageFrames::frameDelay(10), 0.1);
    EXPECT_DOUBLE_EQ(ImageFrames::frameDelay(19), 0.1);
    EXPECT_DOUBLE_EQ(ImageFrames::frameDelay(20), 0.02);
    EXPECT_DOUBLE_EQ(ImageFrames::frameDelay(40), 0.04);
    EXPECT_DOUBLE_EQ(ImageFrames::frameDelay(2000), 2.0);
}

TEST(ImageFrameRules, ScalingRoundsAndKeepsAPixel)
{
    using Size = std::pair<int, int>;
    // 1200 x 600 under 480 scales by 0.4 to 480 x 240. A zero or negative limit, or one at or
    // above the larger side, keeps the size.
    EXPECT_EQ(ImageFrames::scaledSize(1200, 600, 480), Size(480, 240));
    EXPECT_EQ(ImageFrames::scaledSize(1200, 600, 0), Size(1200, 600));
    EXPECT_EQ(ImageFrames::scaledSize(1200, 600, -5), Size(1200, 600));
    EXPECT_EQ(ImageFrames::scaledSize(1200, 600, 1200), Size(1200, 600));
    EXPECT_EQ(ImageFrames::scaledSize(1200, 600, 5000), Size(1200, 600));
    // 301 x 201 under 100 scales by 100 / 301: 201 x 100 / 301 ≈ 66.8 rounds to 67.
    EXPECT_EQ(ImageFrames::scaledSize(301, 201, 100), Size(100, 67));
    // 1000 x 1 under 10 would give a height of 0.01, rounding to 0, but at least one pixel is
    // kept.
    EXPECT_EQ(ImageFrames::scaledSize(1000, 1, 10), Size(10, 1));
}

TEST(ImageFrameRules, ConcatListNamesEveryFrameAndTheLastAgain)
{
    // Durations print in their shortest form: 2.0 as "2", and 1/3 cut to four decimals as
    // "0.3333".
    EXPECT_EQ(ImageFrames::concatList({{0, 0.1}, {1, 0.25}}),
              "ffconcat version 1.0\nfile 'frame00000.png'\nduration 0.1\nfile 'frame00001.png'\n"
              "duration 0.25\nfile 'frame00001.png'\n");
    EXPECT_EQ(ImageFrames::concatList({{0, 2.0}}),
              "ffconcat version 1.0\nfile 'frame00000.png'\nduration 2\nfile 'frame00000.png'\n");
    EXPECT_EQ(ImageFrames::concatList({{0, 0.02}, {1, 0.125}, {2, 1.0 / 3}}),
              "ffconcat version 1.0\nfile 'frame00000.png'\nduration 0.02\nfile 'frame00001.png'\n"
              "duration 0.125\nfile 'frame00002.png'\nduration 0.3333\nfile 'frame00002.png'\n");
    // Frame numbers are zero-padded to five digits; 12345 fills all five.
    EXPECT_EQ(ImageFrames::frameFileName(12345), "frame12345.png");
}

TEST_F(ImageFramesTest, FramesComeFromTheHeaderWithTheirDelays)
{
    // The GIF's 10 and 25 hundredths come back as 0.1 and 0.25 seconds, and frame indexes count
    // from 0.
    const QList<ImageFrames::Frame> frames = ImageFrames::frames(twoFrameGIF());
    ASSERT_EQ(frames.size(), 2);
    EXPECT_DOUBLE_EQ(frames[0].delay, 0.1);
    EXPECT_DOUBLE_EQ(frames[1].delay, 0.25);
    EXPECT_EQ(frames[1].index, 1);

    const QString still = out("still.png");
    ASSERT_EQ(test::runProgram("convert", {"-size", "30x20", "xc:green", still}), 0);
    // A still PNG has no delay of its own, so it is one frame with the 0.1 s default.
    const QList<ImageFrames::Frame> one = ImageFrames::frames(still);
    ASSERT_EQ(one.size(), 1);
    EXPECT_DOUBLE_EQ(one[0].delay, 0.1);
}

TEST_F(ImageFramesTest, AnAnimatedWebPBecomesAGIFOfTheSameTimingThatLoopsForever)
{
    const QString gif = out("anim.gif");
    // Three frames at 25 a second last 40 ms each; vips reports GIF delays in milliseconds. A
    // limit of 0 keeps the 120 x 80 size.
    ImageFrames::writeGIF(animation("anim.webp", 3, 25), gif, 0, {});
    EXPECT_EQ(header(gif, "n-pages"), "3");
    EXPECT_EQ(header(gif, "delay"), "40 40 40");
    EXPECT_EQ(header(gif, "loop"), "0");
    EXPECT_EQ(header(gif, "width"), "120");
    EXPECT_EQ(header(gif, "height"), "80");

    // Too short to be meant: shown a tenth of a second.
    const QString fast = out("fast.gif");
    // At 100 frames a second each frame lasts 10 ms, under the 20 ms floor, so each becomes 100
    // ms.
    ImageFrames::writeGIF(animation("fast.webp", 3, 100), fast, 0, {});
    EXPECT_EQ(header(fast, "delay"), "100 100 100");
}

// FFmpeg's test pattern as an animated PNG: 5 frames a second, playing `plays` times.
TEST_F(ImageFramesTest, AnAnimatedPNGIsReadFrameByFrame)
{
    const QString apng = out("anim.png");
    // Two seconds at 5 frames a second gives 10 frames of 0.2 s. The source plays 3 times, yet the
    // GIF below is still checked for loop 0.
    ASSERT_EQ(test::runProgram("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                          "testsrc=size=160x120:rate=5:duration=2", "-plays", "3", "-f", "apng",
                                          "file:" + apng}),
              0);
    const QList<ImageFrames::Frame> frames = ImageFrames::frames(apng);
    ASSERT_EQ(frames.size(), 10);
    for (const ImageFrames::Frame& frame : frames)
        EXPECT_DOUBLE_EQ(frame.delay, 0.2);

    const QString gif = out("anim.gif");
    ImageFrames::writeGIF(apng, gif, 0, {});
    EXPECT_EQ(header(gif, "n-pages"), "10");
    EXPECT_EQ(header(gif, "delay"), "200 200 200 200 200 200 200 200 200 200");
    EXPECT_EQ(header(gif, "loop"), "0");
    EXPECT_EQ(header(gif, "width"), "160");

    // Each frame its own picture: the pattern's counter moves on.
    const QString folder = out("frames");
    ASSERT_TRUE(QDir().mkpath(folder));
    ImageFrames::writeFrameSequence(apng, folder, {});
    // Eleven entries: ten frame files plus frames.ffconcat.
    EXPECT_EQ(test::folderEntries(folder).size(), 11);
    EXPECT_NE(test::readFile(QDir(folder).filePath("frame00000.png")),
              test::readFile(QDir(folder).filePath("frame00009.png")));
}

// A frame drawn over the canvas and one undone after it shows, from Pillow's suite: the frames
// are what a browser shows.
TEST_F(ImageFramesTest, AnAnimatedPNGsFramesAreComposed)
{
    // QV_SOURCE_DIR is a string macro joined at compile time with the path inside the source tree.
    const QString source = QStringLiteral(QV_SOURCE_DIR "/tests/files/apng/dispose_op_previous_frame.png");
    const QString folder = out("frames");
    ASSERT_TRUE(QDir().mkpath(folder));
    ImageFrames::writeFrameSequence(source, folder, {});
    QByteArray corner;
    QByteArray middle;
    // The third frame is sampled at the corner and at 64,32; getpoint prints the four RGBA bands.
    // The corner must be opaque red and the middle opaque green.
    ASSERT_EQ(test::runProgram("vips", {"getpoint", QDir(folder).filePath("frame00002.png"), "0", "0"}, &corner), 0);
    ASSERT_EQ(test::runProgram("vips", {"getpoint", QDir(folder).filePath("frame00002.png"), "64", "32"}, &middle), 0);
    EXPECT_EQ(corner.simplified(), "255 0 0 255");
    EXPECT_EQ(middle.simplified(), "0 255 0 255");
}

TEST_F(ImageFramesTest, TheLimitScalesEveryFrame)
{
    const QString source = animation("big.webp", 3, 25, "120x80");
    const QString small = out("small.gif");
    ImageFrames::writeGIF(source, small, 60, {});
    // "[n=-1]" makes vips load every page, so width and height describe all frames stacked in one
    // strip and page-height gives one frame.
    const QString all = small + "[n=-1]";
    // 120 x 80 under 60 gives 60 x 40 per frame, and three frames stack to a height of 120.
    EXPECT_EQ(header(all, "width"), "60");
    EXPECT_EQ(header(all, "page-height"), "40");
    EXPECT_EQ(header(all, "height"), "120");
    EXPECT_EQ(header(small, "delay"), "40 40 40");

    // Odd sizes land on whole rows: 33 x 22 per frame.
    const QString odd = out("odd.gif");
    // Under 33 the factor is 33 / 120, so 80 becomes exactly 22 and three frames stack to 66.
    ImageFrames::writeGIF(source, odd, 33, {});
    EXPECT_EQ(header(odd + "[n=-1]", "width"), "33");
    EXPECT_EQ(header(odd + "[n=-1]", "page-height"), "22");
    EXPECT_EQ(header(odd + "[n=-1]", "height"), "66");

    const QString same = out("same.gif");
    // A limit equal to the larger side leaves the width at 120.
    ImageFrames::writeGIF(source, same, 120, {});
    EXPECT_EQ(header(same, "width"), "120");
}

TEST_F(ImageFramesTest, AStillImageIsAOneFrameGIF)
{
    const QString still = out("still.png");
    ASSERT_EQ(test::runProgram("convert", {"-size", "30x20", "xc:green", still}), 0);
    const QString gif = out("still.gif");
    // A one-page GIF at the PNG's own 30-pixel width.
    ImageFrames::writeGIF(still, gif, 0, {});
    EXPECT_EQ(header(gif, "n-pages"), "1");
    EXPECT_EQ(header(gif, "width"), "30");
}

TEST_F(ImageFramesTest, AFrameSequenceIsNumberedPNGsAndASixLineList)
{
    const QString folder = out("frames");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The returned path is the list inside the given folder, beside the frames it names.
    const QString list = ImageFrames::writeFrameSequence(twoFrameGIF(), folder, {});
    EXPECT_EQ(list, QDir(folder).filePath("frames.ffconcat"));
    EXPECT_EQ(test::folderEntries(folder),
              (QStringList{"frame00000.png", "frame00001.png", "frames.ffconcat"}));
    EXPECT_EQ(test::readFile(list), "ffconcat version 1.0\nfile 'frame00000.png'\nduration 0.1\n"
                                    "file 'frame00001.png'\nduration 0.25\nfile 'frame00001.png'\n");
    // Full-size frames with their own pictures: red, then blue.
    EXPECT_EQ(header(QDir(folder).filePath("frame00001.png"), "width"), "50");
    QByteArray average;
    // Only the start "0 0 2" is checked at 10,10 of the second frame: red and green are 0, and
    // blue must begin with a 2 after the GIF palette.
    ASSERT_EQ(test::runProgram("vips", {"getpoint", QDir(folder).filePath("frame00001.png"), "10", "10"}, &average), 0);
    EXPECT_TRUE(average.trimmed().startsWith("0 0 2")) << average.toStdString();
}

TEST_F(ImageFramesTest, ADamagedAnimationLeavesNothingAtTheDestination)
{
    // Twenty frames at 320 x 240, then cut to half their bytes, so the file fails partway through.
    const QString source = animation("cut.webp", 20, 25, "320x240");
    QFile file(source);
    ASSERT_TRUE(file.resize(file.size() / 2));
    const QString gif = out("cut.gif");
    try {
        ImageFrames::writeGIF(source, gif, 0, {});
        FAIL() << "a cut file was written";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "This file is damaged or not in a supported format");
    }
    // After the failed write, nothing is at the destination.
    EXPECT_FALSE(QFile::exists(gif));

    // A file with only a GIF signature and junk after it is refused both when listing frames and
    // when writing a sequence.
    const QString junk = test::writeFile(out("junk.gif"), "GIF89a not really");
    EXPECT_THROW(ImageFrames::frames(junk), EngineError);
    EXPECT_THROW(ImageFrames::writeFrameSequence(junk, dir.path(), {}), EngineError);
}

TEST_F(ImageFramesTest, AStoppedWriteLeavesNothing)
{
    const QString source = animation("anim.webp", 3, 25);
    std::stop_source stop;
    // The stop is requested before either call, so each must cancel at once and write neither the
    // GIF nor the list.
    stop.request_stop();
    const QString gif = out("stopped.gif");
    EXPECT_THROW(ImageFrames::writeGIF(source, gif, 0, stop.get_token()), CancellationError);
    EXPECT_FALSE(QFile::exists(gif));
    EXPECT_THROW(ImageFrames::writeFrameSequence(source, dir.path(), stop.get_token()), CancellationError);
    EXPECT_FALSE(QFile::exists(out("frames.ffconcat")));
}

TEST_F(ImageFramesTest, AFullDiskIsAFailedWriteWithNothingLeft)
{
    // A 256 KiB tmpfs; forty 640 x 480 noise frames do not fit in it.
    test::SmallDisk disk(256 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString source = animation("noise.webp", 40, 25, "640x480");
    const QString gif = disk.filePath("noise.gif");
    try {
        ImageFrames::writeGIF(source, gif, 0, {});
        FAIL() << "a full disk went unnoticed";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "Couldn't write the GIF");
    }
    EXPECT_FALSE(QFile::exists(gif));

    try {
        ImageFrames::writeFrameSequence(source, disk.path(), {});
        FAIL() << "a full disk went unnoticed";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "Couldn't write the PNG file");
    }
    // Both full-disk failures leave nothing behind: no GIF, and no frame list.
    EXPECT_FALSE(QFile::exists(disk.filePath("frames.ffconcat")));
}

// A WebP whose last frame does not decode: a reader that decoded everything before writing
// would fail before the first frame file; one that goes frame by frame has written the others.
TEST_F(ImageFramesTest, FramesAreDecodedAndWrittenOneAtATime)
{
    const QString source = dir.filePath("late.webp");
    ASSERT_EQ(test::runProgram("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                          "testsrc2=size=120x80:rate=25", "-frames:v", "5", "-c:v", "libwebp_anim",
                                          "-lossless", "1", "-loop", "0", "file:" + source}),
              0);
    // The last frame's lossless data after its header turned to ones: it parses, and fails to
    // decode.
    QByteArray bytes = test::readFile(source);
    // The last "VP8L" tag is the lossless bitstream of the fifth frame. Its byte size follows the
    // 4-byte tag as a little-endian 32-bit number, and the data begins 8 bytes after the tag.
    const qsizetype last = bytes.lastIndexOf("VP8L");
    ASSERT_GT(last, 0);
    const qsizetype size = qFromLittleEndian<quint32>(bytes.constData() + last + 4);
    ASSERT_LE(last + 8 + size, bytes.size());
    // The 8-byte chunk header and the first 5 bytes of the bitstream are kept, and every byte
    // after them becomes 0xff.
    for (qsizetype at = last + 8 + 5; at < last + 8 + size; ++at)
        bytes[at] = char(0xff);
    test::writeFile(source, bytes);

    const QString folder = out("late");
    ASSERT_TRUE(QDir().mkpath(folder));
    try {
        ImageFrames::writeFrameSequence(source, folder, {});
        FAIL() << "a broken frame was written";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "This file is damaged or not in a supported format");
    }
    // Frames 0 to 3 were written before frame 4 failed, and no frame list was written.
    EXPECT_EQ(test::folderEntries(folder),
              (QStringList{"frame00000.png", "frame00001.png", "frame00002.png", "frame00003.png"}));
}

TEST_F(ImageFramesTest, AnAbsurdCanvasIsRefusedBeforeItIsAllocated)
{
    // The canvas of a small animation claimed as 60000 x 60000 (14 GB of RGBA).
    const QString source = animation("vast.webp", 3, 25);
    QByteArray bytes = test::readFile(source);
    // The VP8X chunk holds the canvas width and height, less one, as 24-bit little-endian numbers.
    // They start 12 and 15 bytes after the tag: the 4-byte tag, 4-byte size, 1 flag byte and 3
    // reserved bytes come first.
    const qsizetype header = bytes.indexOf("VP8X");
    ASSERT_GT(header, 0);
    // 59999 is stored for 60000, since the header keeps each side less one: 60000 x 60000 x 4
    // bytes ≈ 14.4 GB.
    const quint32 side = 60000 - 1;
    for (int at : {header + 12, header + 15}) {
        bytes[at] = char(side & 0xff);
        bytes[at + 1] = char((side >> 8) & 0xff);
        bytes[at + 2] = char((side >> 16) & 0xff);
    }
    test::writeFile(source, bytes);
    const QString gif = out("vast.gif");
    try {
        ImageFrames::writeGIF(source, gif, 0, {});
        FAIL() << "a 14 GB canvas was accepted";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "Not enough memory for this image");
    }
    EXPECT_FALSE(QFile::exists(gif));
}

TEST_F(ImageFramesTest, PagesOfDifferentSizesShareTheFirstPagesCanvas)
{
    const QString tiff = out("pages.tif");
    // Two TIFF pages of different sizes: 60 x 40 red, then 30 x 50 blue.
    ASSERT_EQ(test::runProgram("convert", {"-size", "60x40", "xc:red", "-size", "30x50", "xc:blue", tiff}), 0);
    const QString gif = out("pages.gif");
    ImageFrames::writeGIF(tiff, gif, 0, {});
    EXPECT_EQ(header(gif, "n-pages"), "2");
    // Both frames take the first page's 60 x 40 canvas, so the strip is 60 wide and 2 x 40 = 80
    // tall.
    EXPECT_EQ(header(gif + "[n=-1]", "height"), "80");
    EXPECT_EQ(header(gif + "[n=-1]", "width"), "60");

    const QString folder = out("pages");
    ASSERT_TRUE(QDir().mkpath(folder));
    ImageFrames::writeFrameSequence(tiff, folder, {});
    // Written as PNG, the smaller second page still comes out at the first page's 60 x 40.
    EXPECT_EQ(header(QDir(folder).filePath("frame00001.png"), "width"), "60");
    EXPECT_EQ(header(QDir(folder).filePath("frame00001.png"), "height"), "40");
}
