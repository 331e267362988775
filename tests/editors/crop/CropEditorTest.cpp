/*
 * Tests the crop editor's loading and its view. A picture is loaded into a small preview plus its
 * full pixel size, and the view measures the crop frame in full-size pixels. Apply is disabled for
 * frames under two pixels, and otherwise receives the frame as a rounded pixel rectangle. A PNG
 * whose header claims a huge size must load without a full-size decode, and the overlay's corner
 * handles must draw past the picture's edges.
 */
#include "editors/crop/CropEditor.h"
#include "editors/crop/CropEditorView.h"
#include "editors/CropOverlay.h"
#include "editors/EditorActivity.h"
#include "platform/ui/EditorButtons.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <sys/resource.h>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include "support/WaitFor.h"

using namespace qv;

namespace {

// Builds the FileInfo the loaders take, with a local-file URL, the bare file name and the given
// category, which defaults to image.
FileInfo fileAt(const QString& path, FileCategory category = FileCategory::image)
{
    FileInfo file;
    file.url = QUrl::fromLocalFile(path);
    file.name = QFileInfo(path).fileName();
    file.category = category;
    return file;
}

// Returns the first child label ending in " px", which is the view's size readout, or an empty
// string when there is none.
QString sizeText(const CropEditorView& view)
{
    for (QLabel* label : view.findChildren<QLabel*>())
        if (label->text().endsWith(QLatin1String(" px")))
            return label->text();
    return {};
}

} // namespace

TEST(CropEditor, ALargePhotoIsPreviewedSmallAndMeasuredWhole)
{
    QTemporaryDir dir;
    QImage big(6000, 4000, QImage::Format_RGB32);
    big.fill(Qt::darkCyan);
    ASSERT_TRUE(big.save(dir.filePath("big.jpg"), "JPEG", 80));
    // The preview's longest side is cut to 1600, so 6000 × 4000 becomes 1600 × 4000·1600/6000 =
    // 1066.7, and the height is checked to within one pixel.
    const CropEditor::Picture picture = CropEditor::load(fileAt(dir.filePath("big.jpg")), {});
    EXPECT_EQ(picture.pixelSize, QSize(6000, 4000));
    EXPECT_EQ(picture.preview.width(), 1600);
    EXPECT_NEAR(picture.preview.height(), 1067, 1);

    // These checks imply a box 680 wide and 460 high that also enlarges small pictures: 6000 ×
    // 4000 becomes 680 × 453.33, and a 100 × 100 square is limited by the height, giving 460 ×
    // 460.
    const QSizeF display = CropEditorView::displaySize(picture.pixelSize);
    EXPECT_NEAR(display.width(), 680, 1e-9);
    EXPECT_NEAR(display.height(), 453.333, 1e-3);
    EXPECT_EQ(CropEditorView::displaySize(QSize(100, 100)), QSizeF(460, 460));

    CropEditorView view(picture.preview, picture.pixelSize, [] {}, [](QRect) {});
    // The opening frame covers 80% of each full-size side: 6000 × 0.8 = 4800 and 4000 × 0.8 =
    // 3200.
    EXPECT_EQ(sizeText(view), QStringLiteral("4800 × 3200 px"));
}

TEST(CropEditor, CropIsDisabledBelowTwoPixelsAndHandsOverTheRoundedRectangle)
{
    std::optional<QRect> applied;
    bool cancelled = false;
    CropEditorView view(QImage(400, 300, QImage::Format_RGB32), QSize(4000, 3000), [&] { cancelled = true; },
                        [&](QRect rect) { applied = rect; });
    EditorButtons* buttons = view.findChild<EditorButtons*>();
    ASSERT_TRUE(buttons);
    // Measured against the full 4000 pixels, a width of 0.0002 is 0.8 px, which is under the
    // two-pixel minimum, so Apply must be disabled.
    view.overlay()->setCrop(QRectF(0.5, 0.5, 0.0002, 0.3));
    EXPECT_FALSE(buttons->isActionEnabled());
    buttons->cancelButton()->click();
    EXPECT_TRUE(cancelled);

    // The square preset animates the frame into place, and EditorActivity counts the running
    // motion. The readout is only read once that count drops to zero.
    view.choose(AspectPreset::square);
    EXPECT_TRUE(qv::test::waitFor([] { return EditorActivity::count() == 0; }));
    EXPECT_EQ(sizeText(view), QStringLiteral("2700 × 2700 px"));
    view.choose(AspectPreset::free); // keeps the frame
    // Square is 90% of the short side, 0.9 × 3000 = 2700, centred at ((4000 − 2700)/2, (3000 −
    // 2700)/2) = (650, 150).
    EXPECT_EQ(view.pixelRect(), QRect(650, 150, 2700, 2700));
    buttons->actionButton()->click();
    EXPECT_EQ(applied, QRect(650, 150, 2700, 2700));
}

namespace {

// Computes a CRC-32 one bit at a time, starting from all ones and inverting at the end, which is
// the checksum a PNG chunk carries.
quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header claims 60000 x 60000 pixels, with a valid header checksum.
QByteArray hugeHeaderPng()
{
    // Encodes a real 8 × 8 PNG in memory, then patches its IHDR. Width and height sit at bytes 16
    // and 20, after the 8-byte signature and the chunk's length and type. The chunk CRC at byte 29
    // covers the 4 type bytes and 13 data bytes starting at 12, so decoders accept the header.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Writes a 32-bit value big-endian, as PNG stores it, most significant byte first.
    const auto put32 = [&](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
    };
    put32(16, 60000);
    put32(20, 60000);
    put32(29, crc32Of(png.mid(12, 17)));
    return png;
}

} // namespace

TEST(CropEditor, AHugeHeaderIsNeverDecodedWhole)
{
    QTemporaryDir dir;
    const QString path = qv::test::writeFile(dir.filePath("huge.png"), hugeHeaderPng());
    // 60000 x 60000 RGB would be 10 GB: the preview is shrunk while it is read, whatever it shows.
    const auto peakKB = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    };
    const long before = peakKB();
    try {
        const CropEditor::Picture picture = CropEditor::load(fileAt(path), {});
        EXPECT_EQ(picture.pixelSize, QSize(60000, 60000));
        EXPECT_LE(picture.preview.width(), 1600);
    } catch (const std::exception&) {
        // refusing it is as good
    }
    // 1024 × 1024 KB is 1 GiB. The rise is measured either way, whether the load succeeded or
    // threw.
    EXPECT_LT(peakKB() - before, 1024 * 1024); // a tenth of the whole picture
}

TEST(CropEditor, UnreadableFilesThrowAndLeaveNoFrame)
{
    QTemporaryDir dir;
    const QString junk = qv::test::writeFile(dir.filePath("bad.jpg"), "not a picture");
    // The file is tried both as an image and as a video, and either way a file with no picture in
    // it must throw rather than return an empty Picture.
    EXPECT_ANY_THROW(CropEditor::load(fileAt(junk), {}));
    EXPECT_ANY_THROW(CropEditor::load(fileAt(junk, FileCategory::video), {}));
}

TEST(CropOverlay, HandlesOnThePicturesEdgesShowWhole)
{
    QImage grey(40, 30, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    // The overlay widget is 400 × 300 with the picture drawn at 200 × 150. A full crop puts a
    // handle on each corner of the picture.
    CropOverlay overlay(QSize(400, 300), QSizeF(200, 150));
    overlay.setPicture(grey);
    overlay.setCrop(QRectF(0, 0, 1, 1));
    const QImage shown = overlay.grab().toImage();
    const QRectF picture = *overlay.targetRect(QStringLiteral("picture"));
    ASSERT_EQ(picture.size(), QSizeF(200, 150));
    // Each corner's white disc, 12 points across, reaches past the picture's edges.
    const QPoint topLeft = picture.topLeft().toPoint();
    // bottomRight() of a QRectF is one past the last pixel, so one is taken off to reach the last
    // pixel inside.
    const QPoint bottomRight = (picture.bottomRight() - QPointF(1, 1)).toPoint();
    for (const QPoint outside : {topLeft + QPoint(-4, 0), topLeft + QPoint(0, -4), bottomRight + QPoint(4, 0),
                                 bottomRight + QPoint(0, 4)}) {
        ASSERT_TRUE(shown.valid(outside)) << outside.x() << "," << outside.y();
        // A grey above 230 can only come from the white handle disc, since the picture itself is
        // mid-grey.
        EXPECT_GT(qGray(shown.pixel(outside)), 230) << outside.x() << "," << outside.y();
    }
}
