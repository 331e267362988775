/*
 * Runs ApngStream over sample APNG files in the source tree and over files built byte by byte in
 * memory. Each stream is built over a QByteArray's bytes and checked with isValid. It is then
 * stepped with next until info().frames is reached, and its canvas is read as four bytes per
 * pixel. The static header reads only the frame count, delays and plays, and gives nothing for a
 * still. The hostile-input test writes its own chunks, with CRCs from ApngStream::chunkCrc, so
 * header can be shown refusing oversized claims.
 */
#include "engines/image/foreign/ApngStream.h"

#include <gtest/gtest.h>

#include <QFile>

#include <array>

using namespace qv;

namespace {

QByteArray apngFile(const char* name)
{
    // QV_SOURCE_DIR is joined to the literal at compile time, so the files are read from the
    // source tree, not the build directory.
    QFile file(QStringLiteral(QV_SOURCE_DIR "/tests/files/apng/") + QLatin1String(name));
    // An EXPECT rather than an ASSERT: a missing file is reported by name and yields empty bytes,
    // and the caller's own checks go on.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

using Pixel = std::array<int, 4>;

Pixel pixelAt(const ApngStream& stream, int x, int y)
{
    // The canvas is row-major RGBA, so the offset is (y * width + x) * 4. At (64, 32) on a
    // 128-wide canvas that is (32 * 128 + 64) * 4 = 16640. The size_t casts keep the product from
    // overflowing int on large canvases.
    const uint8_t* p = stream.canvas() + (size_t(y) * size_t(stream.info().width) + size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Plays every frame; false when one does not decode.
bool playAll(ApngStream& stream)
{
    // Stops once current() is the last index, so a stream already on its last frame returns true
    // without calling next.
    while (stream.current() + 1 < stream.info().frames)
        if (!stream.next())
            return false;
    return true;
}

void expectNear(const Pixel& seen, const Pixel& wanted, const char* name)
{
    // A difference of one per channel is allowed so that rounding in the composition does not fail
    // a case.
    for (size_t c = 0; c < 4; ++c)
        EXPECT_NEAR(seen[c], wanted[c], 1) << name << " channel " << c;
}

} // namespace

// Each file of this suite ends showing the colours given when dispose and blend are done right.
// Where the suite's own expectations differ (a near-transparent frame over an opaque one), it
// pastes rather than composes: these are the colours a frame over an opaque one gives.
TEST(ApngStream, TheLastFrameIsComposedAsBrowsersShowIt)
{
    const Pixel green{0, 255, 0, 255};
    const Pixel clear{0, 0, 0, 0};
    struct Case {
        const char* name;
        Pixel corner;
        Pixel middle;
    };
    // Each case gives the expected colour at the top-left corner and at the centre of the 128 x 64
    // canvas after the last frame.
    const Case cases[] = {
        {"blend_op_over.png", green, green},
        {"blend_op_over_near_transparent.png", green, green},
        {"blend_op_source_near_transparent.png", {0, 255, 0, 2}, {0, 255, 0, 2}},
        {"blend_op_source_transparent.png", clear, clear},
        {"dispose_op_background.png", clear, clear},
        {"dispose_op_background_region.png", {0, 0, 255, 255}, clear},
        {"dispose_op_background_before_region.png", clear, clear},
        {"dispose_op_none_region.png", green, green},
        {"dispose_op_previous.png", green, green},
        {"dispose_op_previous_first.png", clear, clear},
        {"dispose_op_previous_region.png", green, green},
        {"dispose_op_previous_frame.png", {255, 0, 0, 255}, {0, 255, 0, 255}},
        // Half-transparent blue or white over opaque black.
        {"mode_16bit.png", {0, 0, 128, 255}, {0, 0, 128, 255}},
        {"mode_grayscale_alpha.png", {128, 128, 128, 255}, {128, 128, 128, 255}},
        {"mode_palette_1bit_alpha.png", {0, 0, 128, 255}, {0, 0, 128, 255}},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = apngFile(c.name);
        ApngStream stream(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size());
        ASSERT_TRUE(stream.isValid()) << c.name;
        EXPECT_EQ(stream.info().width, 128) << c.name;
        EXPECT_EQ(stream.info().height, 64) << c.name;
        ASSERT_TRUE(playAll(stream)) << c.name << ": " << stream.fault().toStdString();
        expectNear(pixelAt(stream, 0, 0), c.corner, c.name);
        // (64, 32) is the canvas centre, so region cases can differ between corner and middle.
        expectNear(pixelAt(stream, 64, 32), c.middle, c.name);
        // Past the last frame next must refuse, not wrap around to the first.
        EXPECT_FALSE(stream.next()) << c.name;
    }
}

TEST(ApngStream, DelaysAndPlaysAreWhatTheFileSays)
{
    const auto header = [](const char* name) {
        const QByteArray bytes = apngFile(name);
        return ApngStream::header(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size());
    };
    // The default image, before the first frame's control, is no frame.
    const auto delays = header("delay.png");
    // header yields something testable as a bool and dereferenced with ->, empty when the file is
    // no animation.
    ASSERT_TRUE(delays);
    EXPECT_EQ(delays->frames, 4);
    EXPECT_EQ(delays->delays, (std::vector<int>{500, 1000, 500, 1000}));
    // The plays count is taken as the file states it; 0 is passed through, not turned into 1.
    EXPECT_EQ(delays->plays, 0);
    // A denominator of 0 means hundredths.
    const auto zero = header("delay_zero_numer.png");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->delays, (std::vector<int>{0, 0, 500, 1000}));
    const auto once = header("num_plays_1.png");
    ASSERT_TRUE(once);
    EXPECT_EQ(once->plays, 1);
    // More frames claimed than held: those held play.
    EXPECT_EQ(header("syntax_num_frames_high.png")->frames, 2);
}

TEST(ApngStream, OneFrameOrNoAnimationIsAStill)
{
    // Each of these files must be treated as a still, so header gives nothing.
    for (const char* name : {"single_frame.png", "single_frame_default.png", "split_fdat_zero_chunk.png"}) {
        const QByteArray bytes = apngFile(name);
        EXPECT_FALSE(ApngStream::header(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size())) << name;
    }
    // Only the PNG signature with no chunks after it, which must also give nothing rather than
    // fail.
    const QByteArray plain("\x89PNG\r\n\x1a\n", 8);
    EXPECT_FALSE(ApngStream::header(reinterpret_cast<const uchar*>(plain.constData()), plain.size()));
}

namespace {

// Builds one PNG chunk: a big-endian length of the data alone, the four type bytes, the data, then
// a big-endian CRC computed by chunkCrc over type and data.
QByteArray chunk(const char* type, const QByteArray& data)
{
    QByteArray out;
    const quint32 length = quint32(data.size());
    // Each char(...) keeps only the low byte of the shifted value, so the four appends write the
    // length most significant byte first.
    out.append(char(length >> 24)).append(char(length >> 16)).append(char(length >> 8)).append(char(length));
    out.append(type, 4).append(data);
    const quint32 crc = ApngStream::chunkCrc(type, reinterpret_cast<const uchar*>(data.constData()), size_t(data.size()));
    out.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    return out;
}

QByteArray be32(quint32 v)
{
    return QByteArray{} + char(v >> 24) + char(v >> 16) + char(v >> 8) + char(v);
}

} // namespace

// A few hundred bytes may claim a canvas of gigabytes or frames by the million.
TEST(ApngStream, HostileClaimsAreRefusedBeforeAnythingIsAllocated)
{
    // Builds a PNG with IHDR, an acTL claiming `claimed` frames, and `frames` real frames, each an
    // fcTL followed by one byte of data. The first frame's data is an IDAT without a sequence
    // number; the others are fdAT chunks. fcTL and fdAT share one counter, so sequence numbers run
    // 0, 1, 2 … without gaps.
    const auto file = [](quint32 width, quint32 height, int frames, quint32 claimed) {
        QByteArray png("\x89PNG\r\n\x1a\n", 8);
        png += chunk("IHDR", be32(width) + be32(height) + QByteArray("\x08\x06\x00\x00\x00", 5));
        png += chunk("acTL", be32(claimed) + be32(0));
        quint32 sequence = 0;
        for (int index = 0; index < frames; ++index) {
            // In the APNG fcTL layout the six trailing bytes are delay numerator 1 and denominator
            // 10, dispose 0 and blend 0. This is the 100 ms per frame checked below.
            png += chunk("fcTL", be32(sequence++) + be32(width) + be32(height) + be32(0) + be32(0)
                                     + QByteArray("\x00\x01\x00\x0a\x00\x00", 6));
            png += index == 0 ? chunk("IDAT", "x") : chunk("fdAT", be32(sequence++) + "x");
        }
        return png + chunk("IEND", {});
    };
    bool tooLarge = false;
    // 100000 x 100000 pixels at four bytes each is 4 × 10^10 bytes of canvas, from a file of a few
    // hundred bytes.
    const QByteArray huge = file(100000, 100000, 2, 2);
    EXPECT_FALSE(ApngStream::header(reinterpret_cast<const uchar*>(huge.constData()), huge.size(), &tooLarge));
    EXPECT_TRUE(tooLarge);

    tooLarge = false;
    // One frame more than maxFrames is really present, while acTL claims the largest 32-bit count.
    const QByteArray many = file(1, 1, ApngStream::maxFrames + 1, 0xffffffffu);
    EXPECT_FALSE(ApngStream::header(reinterpret_cast<const uchar*>(many.constData()), many.size(), &tooLarge));
    EXPECT_TRUE(tooLarge);

    // Frames whose data does not inflate fail when played, with a reason, not with a crash.
    const QByteArray broken = file(4, 4, 2, 2);
    ApngStream stream(reinterpret_cast<const uchar*>(broken.constData()), broken.size());
    ASSERT_TRUE(stream.isValid());
    EXPECT_EQ(stream.info().delays, (std::vector<int>{100, 100}));
    EXPECT_FALSE(stream.next());
    EXPECT_FALSE(stream.fault().isEmpty());
}
