#include "engines/image/foreign/JpegMarkers.h"
#include "engines/image/foreign/JpegStructure.h"
#include "support/ImageTestImages.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>

using namespace qv;
using namespace qv::test;

namespace {

// The verdict on bytes given a few at a time, as qpdf hands a stream on.
QString faultInPieces(const QByteArray& bytes, qsizetype piece)
{
    JpegMarkers markers;
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        markers.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
    return markers.finish();
}

// An end marker halfway through the coded data of the first scan: the rest of the coded data and
// the true end marker follow it.
QByteArray endedEarly(QByteArray bytes)
{
    const qsizetype scan = bytes.indexOf("\xFF\xDA");
    const qsizetype at = scan + (bytes.size() - scan) / 2;
    bytes[at] = char(0xFF);
    bytes[at + 1] = char(0xD9);
    return bytes;
}

} // namespace

TEST(JpegMarkers, WholePicturesOfEveryKindHoldTogetherInAnyPieces)
{
    QTemporaryDir dir;
    const QString whole = writeNoisyImage(dir.filePath("whole.jpg"));
    const QString progressive = dir.filePath("progressive.jpg");
    ASSERT_EQ(QProcess::execute("vips", {"copy", whole, progressive + "[interlace]"}), 0);
    const QString restarts = dir.filePath("restarts.jpg");
    ASSERT_EQ(QProcess::execute("cjpeg", {"-restart", "2", "-outfile", restarts, writeOpaqueImage(dir.filePath("o.ppm"), 97, 33)}),
              0);
    const QString grey = dir.filePath("grey.jpg");
    ASSERT_EQ(QProcess::execute("vips", {"colourspace", whole, grey, "b-w"}), 0);
    QStringList files{whole, progressive, restarts, grey, writeOpaqueImage(dir.filePath("qt.jpg"), 97, 33)};
    const QString cmyk = writeCmykJpeg(dir.filePath("cmyk.jpg"), 64, 48, Qt::red);
    if (!cmyk.isEmpty())
        files.append(cmyk);
    for (const QString& file : files) {
        const QByteArray bytes = readFile(file);
        ASSERT_FALSE(bytes.isEmpty()) << file.toStdString();
        EXPECT_EQ(JpegMarkers::faultOf(bytes), QString()) << file.toStdString();
        for (const qsizetype piece : {1, 2, 3, 7, 10240})
            EXPECT_EQ(faultInPieces(bytes, piece), QString()) << file.toStdString() << " in pieces of " << piece;
        // What may follow the end: padding, the end marker again, another picture (a preview), a
        // trailer of another kind.
        EXPECT_EQ(JpegMarkers::faultOf(bytes + "\r\n"), QString()) << file.toStdString();
        EXPECT_EQ(JpegMarkers::faultOf(bytes + "\xFF\xFF\xD9"), QString()) << file.toStdString();
        EXPECT_EQ(JpegMarkers::faultOf(bytes + bytes), QString()) << file.toStdString();
        EXPECT_EQ(JpegMarkers::faultOf(bytes + QByteArray("\0\0\0\x18" "ftypmp42", 12) + QByteArray(500, '\x07')), QString())
            << file.toStdString();
    }
}

TEST(JpegMarkers, FindsPicturesCutShortOrBrokenButNotWhatOnlyADecodeFinds)
{
    QTemporaryDir dir;
    const QByteArray bytes = readFile(writeNoisyImage(dir.filePath("whole.jpg")));
    const qsizetype frame = bytes.indexOf("\xFF\xC0");
    const qsizetype tables = bytes.indexOf("\xFF\xC4");
    ASSERT_GT(frame, 0);
    ASSERT_GT(tables, 0);
    QByteArray noComponent = bytes;
    noComponent[frame + 9] = 0;
    QByteArray longTable = bytes;
    longTable[tables + 5] = char(0xF0);
    QByteArray scanFirst = bytes;
    scanFirst[frame + 1] = char(0xE5);
    const QList<std::pair<const char*, QByteArray>> damaged{
        {"empty", {}},
        {"not a JPEG", "GIF89a........"},
        {"header only", bytes.left(200)},
        {"cut in half", bytes.left(bytes.size() / 2)},
        {"cut in the last rows", bytes.left(bytes.size() - 100)},
        {"no end marker", bytes.left(bytes.size() - 2)},
        {"a segment longer than the file", bytes.left(2) + "\xFF\xE1\xFF\xF0" + bytes.mid(2, 64)},
        {"bytes where a marker belongs", bytes.left(2) + "junk" + bytes.mid(2)},
        {"an end marker in the midst of the coded data", endedEarly(bytes)},
        {"a frame of no components", noComponent},
        {"a Huffman table longer than its segment", longTable},
        {"a scan before the frame", scanFirst},
        {"an unknown marker", bytes.left(2) + "\xFF\x02\x00\x04xx" + bytes.mid(2)},
    };
    for (const auto& [what, content] : damaged) {
        EXPECT_FALSE(JpegMarkers::faultOf(content).isEmpty()) << what;
        EXPECT_FALSE(faultInPieces(content, 3).isEmpty()) << what;
        // A decode refuses each of them too.
        EXPECT_FALSE(JpegStructure::faultOfBytes(content).isEmpty()) << what;
    }
    // Stray bytes inside the coded data leave the markers whole: only a decode finds them, and
    // a copy passes them on as its source holds them.
    const QByteArray stray = bytes.left(bytes.size() - 2) + QByteArray(9, '\x22') + "\xFF\xD9";
    EXPECT_EQ(JpegMarkers::faultOf(stray), QString());
    EXPECT_FALSE(JpegStructure::faultOfBytes(stray).isEmpty());
}
