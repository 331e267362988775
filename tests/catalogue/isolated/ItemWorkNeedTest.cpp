#include "catalogue/isolated/ItemWorkNeed.h"
#include "model/files/FileInfo.h"
#include "platform/processes/ProcessorSpeed.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <cmath>

using namespace qv;

// A flat picture is a small file of many pixels: its work is told by its pixels and the encoder.
TEST(ItemWorkNeed, ComesFromThePixelsAndTheEncoder)
{
    QTemporaryDir dir;
    QImage flat(2000, 1500, QImage::Format_RGB32);
    flat.fill(Qt::gray);
    const QString picture = dir.filePath(QStringLiteral("flat.png"));
    ASSERT_TRUE(flat.save(picture));
    ASSERT_LT(QFileInfo(picture).size(), 100'000);
    const QString text = test::writeFile(dir.filePath(QStringLiteral("notes.txt")), "not a picture");

    const auto item = [](const QStringList& paths, const char* extension) {
        JobCenter::WorkItem work;
        work.descriptor.outputExtension = QString::fromLatin1(extension);
        for (const QString& path : paths)
            work.files.append(fileInfoForURL(QUrl::fromLocalFile(path)));
        return work;
    };
    // Beside what any item of pictures costs, for this machine's processor.
    const auto bound = [](double seconds) { return qint64(std::ceil((pictureItemSeconds + seconds) * ProcessorSpeed::slowness())); };
    EXPECT_EQ(itemWorkSeconds(item({picture}, "avif"), {}), bound(3 * workSecondsPerMegapixel("avif")));
    EXPECT_EQ(itemWorkSeconds(item({picture, picture}, "heic"), {}), bound(6 * workSecondsPerMegapixel("heic")));
    EXPECT_GT(workSecondsPerMegapixel("avif"), workSecondsPerMegapixel("jpg"));
    EXPECT_EQ(itemWorkSeconds(item({picture}, "jpg"), {}), bound(3 * workSecondsPerMegapixel("jpg")));
    EXPECT_EQ(itemWorkSeconds(item({text}, "avif"), {}), 0);
    // A picture whose header does not read leaves the item to the bound its bytes give.
    const QString broken = test::writeFile(dir.filePath(QStringLiteral("broken.png")), "not a png");
    EXPECT_EQ(itemWorkSeconds(item({picture, broken}, "jpg"), {}), 0);
    // An SVG is drawn at twice its size, at what a drawing costs, more for more elements.
    const QString drawing = test::writeFile(dir.filePath(QStringLiteral("drawing.svg")),
                                            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"500\" height=\"250\">"
                                            "<rect width=\"500\" height=\"250\" fill=\"teal\"/></svg>");
    const double drawn = 4 * 500 * 250 / 1e6;
    EXPECT_EQ(itemWorkSeconds(item({drawing}, "png"), {}),
              bound(drawn * (workSecondsPerMegapixel("png") + svgWorkSecondsPerMegapixel(QFileInfo(drawing).size()))));
    EXPECT_GT(svgWorkSecondsPerMegapixel(9 << 20), 5 * svgWorkSecondsPerMegapixel(1000));
    EXPECT_GE(ProcessorSpeed::slowness(), 1.0);
}
