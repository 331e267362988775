/*
 * Checks that SelectionSummary, built from dropped URLs and an inspect callback, yields the same
 * files, counts, label and wheel contents as reading every file on its own through perFile. It
 * also checks that the callback runs only for names that tell no format, and that it runs at most
 * readAtMost times. The fixture fills a temporary directory with same-content files and two
 * folders, so that names alone decide what differs. expectSameOffer is the shared check, run over
 * many slices of one mixed list.
 */
#include "wheel/SelectionSummary.h"

#include "catalogue/ToolRegistry.h"
#include "model/wheel/WheelContent.h"
#include "wheel/SourceLabel.h"
#include "wheel/WheelSession.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// The first look as it reads each file: by its name when that names a format, else inspected.
QList<FileInfo> perFile(const QList<QUrl>& urls)
{
    QList<FileInfo> files;
    for (const QUrl& url : urls) {
        // The reference reading: keep the name-based FileInfo when it found a format, otherwise
        // read the file through fileInfoForURL.
        FileInfo file = fileInfoFromName(url);
        files.append(file.format ? file : fileInfoForURL(url));
    }
    return files;
}

// What a wheel offers, operations included.
QStringList offer(const WheelContent& content)
{
    // The first line is the whole content as compact JSON; then one line per segment, main ring
    // before overflow, with its operation IDs joined by commas, or empty for a segment without an
    // entry. Two offers match only if both the JSON and every segment's operations match in order.
    QStringList lines{QString::fromUtf8(QJsonDocument(content.toJson()).toJson(QJsonDocument::Compact))};
    for (const QList<WheelSegmentModel>* ring : {&content.segments, &content.overflow}) {
        for (const WheelSegmentModel& segment : *ring)
            lines.append(segment.entry ? segment.entry->operationIDs().join(u',') : QString());
    }
    return lines;
}

class SelectionSummaryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Every file gets the same ten bytes, so categories can differ only by name or by what
        // inspecting identical text yields.
        const QStringList names{"a.jpg", "B.JPG", "c.Jpg", "d.png", "notes.md", "deck.pdf", "song.mp3",
                                "clip.mp4", "archive.tar.gz", "X.TAR.GZ", "README", "data.xyz",
                                "other.xyz", ".bashrc", "sheet.csv"};
        for (const QString& name : names) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write("some text\n"), 10);
        }
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Album")));
        // A folder whose name looks like a picture, to set a name's extension against a directory.
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Photos.jpg")));
    }

    QUrl url(const QString& name) const
    {
        return QUrl::fromLocalFile(dir.filePath(name));
    }
    // A folder as some file managers name it, with a trailing "/".
    QUrl folder(const QString& name) const
    {
        return QUrl::fromLocalFile(dir.filePath(name) + QLatin1Char('/'));
    }

    void expectSameOffer(const QList<QUrl>& urls)
    {
        // expectSameOffer runs dozens of times from loops, so the URL list is printed with any
        // failure.
        SCOPED_TRACE(QDebug::toString(urls).toStdString());
        const QList<FileInfo> files = perFile(urls);
        // Uses the same inspector as perFile's fallback, so any mismatch comes from how the
        // summary groups or reads, not from the reading itself.
        const SelectionSummary summary = SelectionSummary::fromNames(urls, [](const QUrl& u) {
            return fileInfoForURL(u);
        });
        EXPECT_EQ(summary.count(), urls.size());
        EXPECT_EQ(summary.urls(), urls);
        EXPECT_EQ(summary.files(), files);
        if (!files.isEmpty()) {
            EXPECT_EQ(summary.first(), files.first());
        }
        EXPECT_EQ(sourceLabelFor(summary), sourceLabel(files));
        // Each URL lands in exactly one kind, so the per-kind counts must add up to the URL count.
        qsizetype counted = 0;
        for (const qsizetype n : summary.counts())
            counted += n;
        EXPECT_EQ(counted, urls.size());
        // Files that share a kind merge, so there are never more kinds than URLs.
        EXPECT_LE(summary.kinds().size(), urls.size());
        // For each wheel, the content built from kinds and counts, and the content a WheelSession
        // builds, must both equal the content built from the full per-file list.
        for (const WheelKind kind : allCases<WheelKind>()) {
            EXPECT_EQ(offer(wheelContentForKinds(summary.kinds(), summary.counts(), kind)),
                      offer(wheelContentForSelection(files, kind)))
                << toString(kind).toStdString();
            WheelSession session(summary, false, {}, kind);
            EXPECT_EQ(offer(session.content(kind)), offer(wheelContentForSelection(files, kind)));
        }
    }

    QTemporaryDir dir;
};

TEST_F(SelectionSummaryTest, KindsOfferWhatEveryFileOffers)
{
    // Covers case variants of one extension, double extensions in two cases, unknown extensions,
    // no extension, a dotfile and both folders.
    const QList<QUrl> mixed{url("a.jpg"), url("B.JPG"), url("notes.md"), url("c.Jpg"), url("README"),
                            folder("Album"), folder("Photos.jpg"), url("archive.tar.gz"),
                            url("X.TAR.GZ"), url("data.xyz"), url("other.xyz"), url(".bashrc"),
                            url("song.mp3"), url("deck.pdf"), url("clip.mp4"), url("d.png"),
                            url("sheet.csv")};
    expectSameOffer(mixed);
    // Each alone, and prefixes and suffixes of the mix: the dominant category moves with them.
    for (qsizetype i = 0; i < mixed.size(); ++i) {
        expectSameOffer({mixed[i]});
        expectSameOffer(mixed.mid(0, i + 1));
        expectSameOffer(mixed.mid(i));
    }
    // Counts decide the order of the categories: many pictures against fewer documents.
    QList<QUrl> weighted;
    for (int i = 0; i < 3; ++i)
        weighted << url("notes.md") << url("a.jpg") << url("B.JPG");
    expectSameOffer(weighted);
    expectSameOffer(QList<QUrl>(40, url("c.Jpg")) + QList<QUrl>{url("deck.pdf")});
    expectSameOffer(QList<QUrl>{url("deck.pdf"), url("notes.md")} + QList<QUrl>(5, url("deck.pdf")));
    // The empty selection; first() is not checked because files is empty.
    expectSameOffer({});
}

TEST_F(SelectionSummaryTest, OnlyNamesThatTellTooLittleAreInspected)
{
    QList<QUrl> inspected;
    const QList<QUrl> urls{url("a.jpg"), url("README"), url("B.JPG"), folder("Album"), url("data.xyz"),
                           url("a.jpg"), url("data.xyz")};
    const SelectionSummary summary = SelectionSummary::fromNames(urls, [&](const QUrl& u) {
        inspected.append(u);
        return fileInfoForURL(u);
    });
    // a.jpg and B.JPG name their format and are never inspected, even the repeated a.jpg. README,
    // Album and each data.xyz are inspected, data.xyz twice, in URL order.
    EXPECT_EQ(inspected, (QList<QUrl>{url("README"), folder("Album"), url("data.xyz"), url("data.xyz")}));
    EXPECT_FALSE(summary.allInspected());
    // Index 1 is README, which was inspected; index 2 is B.JPG, read by name.
    EXPECT_TRUE(summary.wasInspected(1));
    EXPECT_FALSE(summary.wasInspected(2));
    EXPECT_EQ(summary.fileAt(3).category, FileCategory::folder);
    // The pictures share one kind per spelling; the others stand alone.
    EXPECT_EQ(summary.counts(), (QList<qsizetype>{2, 1, 1, 1, 1, 1}));
    EXPECT_TRUE(summary.isMixed());

    // Read on the spot only when no file needs the disk.
    EXPECT_FALSE(SelectionSummary::fromNamesAlone(urls));
    // Album's name tells nothing, so this list is refused too.
    EXPECT_FALSE(SelectionSummary::fromNamesAlone({url("a.jpg"), folder("Photos.jpg"), folder("Album")}));
    const QList<QUrl> named{url("a.jpg"), url("notes.md"), url("B.JPG"), folder("Photos.jpg")};
    const std::optional<SelectionSummary> alone = SelectionSummary::fromNamesAlone(named);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->files(), perFile(named));
    // A summary read entirely from names reports that not everything was inspected.
    EXPECT_FALSE(alone->allInspected());
}

} // namespace

TEST_F(SelectionSummaryTest, ADropOfManyNamesThatTellNothingReadsABoundedNumber)
{
    QList<QUrl> urls;
    // 100,000 extensionless names, each of which would ask for inspection.
    for (int i = 0; i < 100'000; ++i)
        urls.append(QUrl::fromLocalFile(QStringLiteral("/nowhere/file%1").arg(i)));
    qsizetype inspected = 0;
    const SelectionSummary summary = SelectionSummary::fromNames(urls, [&](const QUrl& u) {
        ++inspected;
        // fileInfoFromName keeps the callback off the disk; only the number of calls matters here.
        return fileInfoFromName(u);
    });
    EXPECT_EQ(inspected, SelectionSummary::readAtMost);
    EXPECT_EQ(summary.count(), 100'000);
    // Those read stand alone; the rest are one kind, counted.
    ASSERT_EQ(summary.kinds().size(), SelectionSummary::readAtMost + 1);
    EXPECT_EQ(summary.counts().last(), 100'000 - SelectionSummary::readAtMost);
    // A file past the bound still answers fileAt with its own name.
    EXPECT_EQ(summary.fileAt(99'999).name, QStringLiteral("file99999"));
}

// Past the files a first look reads, a folder is still a folder and an unread file is not taken
// for another kind: the wheel never blames formats the files do not share.
TEST(SelectionSummaryBound, FoldersPastTheBoundStayFoldersAndUnreadFilesAreNamedAsTheCause)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Forty entries of each list fall past the inspection bound.
    const qsizetype count = SelectionSummary::readAtMost + 40;
    QList<QUrl> folders;
    QList<QUrl> pictures;
    // A tiny red PNG saved under a name without extension, so only its content shows it is a
    // picture.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (qsizetype i = 0; i < count; ++i) {
        const QString folder = dir.filePath(QStringLiteral("album%1").arg(i));
        ASSERT_TRUE(QDir().mkdir(folder));
        folders.append(QUrl::fromLocalFile(folder));
        // A picture whose name has no extension: only its content tells what it is.
        const QString picture = dir.filePath(QStringLiteral("picture%1").arg(i));
        ASSERT_TRUE(image.save(picture, "PNG"));
        pictures.append(QUrl::fromLocalFile(picture));
    }
    const auto inspect = [](const QUrl& u) { return fileInfoForURL(u); };

    const SelectionSummary manyFolders = SelectionSummary::fromNames(folders, inspect);
    EXPECT_FALSE(manyFolders.isMixed());
    // Folders past the bound still count as folders, not unknowns, and the wheel gives a
    // folder-specific reason.
    EXPECT_EQ(manyFolders.unknownPastBound(), 0);
    EXPECT_EQ(manyFolders.fileAt(count - 1).category, FileCategory::folder);
    EXPECT_TRUE(manyFolders.fileAt(count - 1).isDirectory);
    WheelSession folderSession(manyFolders, false);
    EXPECT_TRUE(folderSession.content(WheelKind::convert).message.value_or(QString())
                    .startsWith(QStringLiteral("Folders can't be converted")))
        << folderSession.content(WheelKind::convert).message.value_or(QString()).toStdString();
    EXPECT_FALSE(folderSession.content(WheelKind::tools).segments.isEmpty());

    const SelectionSummary manyPictures = SelectionSummary::fromNames(pictures, inspect);
    // The 40 pictures past the bound stay unknown, so the convert wheel shows no segments and
    // names the count as the cause.
    EXPECT_EQ(manyPictures.unknownPastBound(), 40);
    WheelSession pictureSession(manyPictures, false);
    const WheelContent convert = pictureSession.content(WheelKind::convert);
    EXPECT_TRUE(convert.segments.isEmpty());
    EXPECT_EQ(convert.message.value_or(QString()),
              QStringLiteral("Too many files to look into\nTry %1 or fewer without an extension")
                  .arg(QLocale().toString(qlonglong(SelectionSummary::readAtMost))));

    // Below the bound every picture is read and offered its conversions.
    const SelectionSummary fewPictures = SelectionSummary::fromNames(pictures.mid(0, 20), inspect);
    EXPECT_EQ(fewPictures.unknownPastBound(), 0);
    EXPECT_FALSE(WheelSession(fewPictures, false).content(WheelKind::convert).segments.isEmpty());
}
