#include "catalogue/isolated/ItemWorkNeed.h"
#include "model/files/FileInfo.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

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
    EXPECT_EQ(itemWorkSeconds(item({picture}, "avif"), {}), qint64(3 * workSecondsPerMegapixel("avif")));
    EXPECT_EQ(itemWorkSeconds(item({picture, picture}, "heic"), {}), qint64(6 * workSecondsPerMegapixel("heic")));
    EXPECT_GT(workSecondsPerMegapixel("avif"), workSecondsPerMegapixel("jpg"));
    EXPECT_EQ(itemWorkSeconds(item({picture}, "jpg"), {}), qint64(3 * workSecondsPerMegapixel("jpg")));
    EXPECT_EQ(itemWorkSeconds(item({text}, "avif"), {}), 0);
}
