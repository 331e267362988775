/*
 * Tests the welcome screen's practice area and the sample photo behind it. PracticePhoto::make
 * writes a 1200x800 HEVC HEIC with a Display P3 profile into a practice folder once, and leaves a
 * file already at that path alone. PracticeArea builds its tile, drags, folder reveal and
 * instruction sentence on that photo and on the store, watcher and workspace the fixture hands it.
 * A test can therefore change a setting or listen to the watcher's signals and see the area
 * follow. Failure cases cover a folder that cannot be created, a full disk and a file of that name
 * that is no picture.
 */
#include "app/welcome/PracticeArea.h"
#include "app/welcome/PracticePhoto.h"
#include "app/welcome/PracticeTile.h"
#include "engines/image/resample/ImageThumbnail.h"
#include "model/settings/SettingsKeys.h"
#include "platform/desktop/Workspace.h"
#include "platform/drags/DragEventSource.h"
#include "platform/settings/SettingsStore.h"
#include "support/FakeClock.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"
#include "wheel/DragWatcher.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>

#include <memory>

using namespace qv;
using namespace qv::test;

namespace {

// Opens nothing and collects every URL passed to reveal, so a test can check exactly what
// showPracticeFolder handed on.
struct RecordingWorkspace : Workspace {
    QList<QUrl> revealed;
    bool open(const QUrl&) override { return true; }
    void reveal(const QList<QUrl>& urls) override { revealed += urls; }
};

// Largest of the three per-channel differences, with alpha ignored; e.g. (10,20,30) against
// (12,17,30) gives max(2,3,0) = 3, so small codec rounding still passes a tolerance of 2 or 3.
int distance(QRgb a, QColor b)
{
    return std::max({std::abs(qRed(a) - b.red()), std::abs(qGreen(a) - b.green()),
                     std::abs(qBlue(a) - b.blue())});
}

class PracticePhotoTest : public ::testing::Test {
protected:
    // Lies under the temporary directory; its parent folders don't exist until the photo code or a
    // test creates them.
    QString folder() const { return dir.filePath(QStringLiteral("data/quorvenda/Practice")); }
    QString photo() const { return folder() + QStringLiteral("/Practice Photo.heic"); }

    // Waits until isReady reports true so each test starts after the area's own setup, such as
    // making the photo, has finished; a timeout is recorded as a failure but the area is still
    // returned.
    std::unique_ptr<PracticeArea> makeArea(const QString& practiceFolder)
    {
        auto area = std::make_unique<PracticeArea>(
            PracticeArea::Services{&store, &watcher, &workspace, practiceFolder});
        EXPECT_TRUE(waitFor([&] { return area->isReady(); }));
        return area;
    }

    QTemporaryDir dir;
    SettingsStore store{QString()};
    FakeClock clock;
    // The watcher takes the store and clock, which are declared above it and so are constructed
    // before it.
    DragWatcher watcher{nullptr, store, clock};
    RecordingWorkspace workspace;
};

TEST_F(PracticePhotoTest, ThePhotoIsAnHevcPictureOfTheDuskAndIsNeverWrittenTwice)
{
    // Makes the photo into a folder that doesn't exist yet; on success make returns the photo's
    // full path.
    const std::optional<QString> made = PracticePhoto::make(folder());
    ASSERT_EQ(made, photo());
    // Only the photo: the temporary name it was written under is gone.
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Practice Photo.heic"});

    QByteArray header;
    // vipsheader's output must report the full size and HEVC compression; the header text is
    // printed when either check fails.
    ASSERT_EQ(runProgram(QStringLiteral("vipsheader"), {QStringLiteral("-a"), photo()}, &header), 0);
    EXPECT_TRUE(header.contains("1200x800")) << header.constData();
    EXPECT_TRUE(header.contains("heif-compression: hevc")) << header.constData();

    // Decoded at full size, the photo is probed at the top centre, at (845,385) and at the bottom
    // centre, each within 3 of its expected colour.
    const std::optional<QImage> picture = imageThumbnail(photo(), QSize(1200, 800));
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->size(), QSize(1200, 800));
    EXPECT_LE(distance(picture->pixel(600, 3), QColor(0x2B, 0x3A, 0x8C)), 3);
    EXPECT_LE(distance(picture->pixel(845, 385), QColor(0xFF, 0xF4, 0xD6)), 3);
    EXPECT_LE(distance(picture->pixel(600, 796), QColor(0x14, 0x0F, 0x38)), 3);

    // A wide-gamut photo: its numbers are Display P3's and it says so; the tile, like any
    // colour-managed viewer, shows the drawing's colours.
    QByteArray profile;
    runProgram(QStringLiteral("exiftool"), {QStringLiteral("-s3"), QStringLiteral("-ProfileDescription"), photo()},
               &profile);
    EXPECT_EQ(profile.trimmed(), QByteArray("Display P3"));
    QByteArray raw;
    // vips getpoint reports the stored numbers at the same top pixel, with no colour management
    // applied, so they differ from the decoded colour checked above.
    ASSERT_EQ(runProgram(QStringLiteral("vips"), {QStringLiteral("getpoint"), photo(), QStringLiteral("600"),
                                                  QStringLiteral("3")},
                         &raw),
              0);
    // #2B3A8C in Display P3's numbers.
    const QList<QByteArray> stored = raw.simplified().split(' ');
    ASSERT_EQ(stored.size(), 3);
    EXPECT_LE(distance(qRgb(stored[0].toInt(), stored[1].toInt(), stored[2].toInt()), QColor(47, 58, 137)), 2);
    // A second make on an existing photo must return the same path without rewriting it: the bytes
    // and the modification time both stay as they were.
    const QByteArray bytes = readFile(photo());
    const QDateTime modified = QFileInfo(photo()).lastModified();
    EXPECT_EQ(PracticePhoto::make(folder()), photo());
    EXPECT_EQ(readFile(photo()), bytes);
    EXPECT_EQ(QFileInfo(photo()).lastModified(), modified);
}

TEST_F(PracticePhotoTest, AFileOfThatNameThatIsNoPictureIsKeptAndTheTileStaysAPlaceholder)
{
    // A file already at the photo's path becomes the sample even though it doesn't decode; it gets
    // no thumbnail and its bytes are left as written.
    QDir().mkpath(folder());
    writeFile(photo(), "not a picture");
    auto area = makeArea(folder());
    EXPECT_EQ(area->sample(), photo());
    EXPECT_FALSE(area->tile()->hasThumbnail());
    EXPECT_EQ(readFile(photo()), QByteArray("not a picture"));
}

TEST_F(PracticePhotoTest, WithoutAFolderThereIsNoPhotoNoDragAndNoReveal)
{
    // A regular file named "blocked" stops "blocked/Practice" from ever being created, so the area
    // has no sample.
    writeFile(dir.filePath(QStringLiteral("blocked")));
    auto area = makeArea(dir.filePath(QStringLiteral("blocked/Practice")));
    EXPECT_FALSE(area->sample());
    EXPECT_FALSE(area->tile()->hasThumbnail());

    int drags = 0;
    QObject::connect(&watcher, &DragWatcher::dragBegan, [&] { ++drags; });
    // Without a photo, prepareDrag still returns mime data but with no URLs, the watcher emits no
    // dragBegan, and showPracticeFolder reveals nothing.
    std::unique_ptr<QMimeData> data(area->prepareDrag());
    EXPECT_FALSE(data->hasUrls());
    EXPECT_EQ(drags, 0);
    area->showPracticeFolder();
    EXPECT_TRUE(workspace.revealed.isEmpty());
}

TEST_F(PracticePhotoTest, AFullDiskLeavesNoPhotoAndNoHalfWrittenFile)
{
    // An 8 KiB tmpfs, too small for the photo; make must fail and leave no file behind, not even a
    // temporary one.
    SmallDisk disk(8 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    EXPECT_FALSE(PracticePhoto::make(disk.path()));
    EXPECT_TRUE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(PracticePhotoTest, DraggingTheTileStartsTheWatcherUnlessPausedAndCarriesThePhoto)
{
    auto area = makeArea(folder());
    ASSERT_EQ(area->sample(), photo());
    // The thumbnail is made after the area is ready, so the test waits for it separately.
    EXPECT_TRUE(waitFor([&] { return area->tile()->hasThumbnail(); }));

    QList<QList<QUrl>> began;
    QObject::connect(&watcher, &DragWatcher::dragBegan,
                     [&](const QList<QUrl>& urls, const QList<FileInfo>&) { began.append(urls); });
    // The first drag carries the photo's URL, makes the watcher emit dragBegan once with that URL,
    // and leaves a file drag active.
    std::unique_ptr<QMimeData> data(area->prepareDrag());
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(photo())});
    EXPECT_EQ(began, (QList<QList<QUrl>>{{QUrl::fromLocalFile(photo())}}));
    EXPECT_TRUE(watcher.isFileDragActive());

    // After the watcher is stopped and paused is set, a drag still carries the photo but starts no
    // watcher drag, so began keeps its single record.
    watcher.stopWatching();
    store.setValue(SettingsKey::paused, true);
    data.reset(area->prepareDrag());
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(photo())});
    EXPECT_EQ(began.size(), 1);
    EXPECT_FALSE(watcher.isFileDragActive());

    area->showPracticeFolder();
    // The reveal names the photo itself rather than its folder.
    EXPECT_EQ(workspace.revealed, QList<QUrl>{QUrl::fromLocalFile(photo())});
}

TEST_F(PracticePhotoTest, TheSentenceNamesTheConvertKey)
{
    // The convert key maps to a key name: "off" leaves the name empty, hence the two spaces after
    // "tap". No key and "hyper" give Shift, and "option" gives Alt.
    EXPECT_EQ(PracticeArea::sentenceFor(QStringLiteral("off")),
              QStringLiteral("Drag the photo, tap  while dragging, and drop it on PNG. The copy "
                             "appears next to the sample."));
    EXPECT_TRUE(PracticeArea::sentenceFor(std::nullopt).startsWith("Drag the photo, tap Shift while"));
    EXPECT_TRUE(PracticeArea::sentenceFor(QStringLiteral("hyper")).startsWith("Drag the photo, tap Shift while"));
    EXPECT_TRUE(PracticeArea::sentenceFor(QStringLiteral("option")).startsWith("Drag the photo, tap Alt while"));

    auto area = makeArea(folder());
    // The area's sentence reads the store at call time, so changing triggerConvert to "command"
    // turns it into Super at once.
    store.setValue(SettingsKey::triggerConvert, QStringLiteral("command"));
    EXPECT_TRUE(area->sentence().startsWith("Drag the photo, tap Super while"));
}

// Where drags hear no keys (sway), the sentence asks for the photo held still in the area, and
// names the strip's edge for other files.
TEST_F(PracticePhotoTest, WhereDragsHearNoKeysTheSentenceAsksForARest)
{
    // Given an edge, the sentence asks for a rest and names that edge; edge "off" sends the reader
    // to Settings instead, the third argument switches to the keys-hidden wording, and the fourth
    // appends the GNOME extension note.
    EXPECT_EQ(PracticeArea::sentenceFor(QStringLiteral("shift"), QStringLiteral("right")),
              QStringLiteral("Drag the photo and hold it still in this box until the Convert wheel opens, then drop "
                             "it on PNG. With other files, rest at the right edge of the screen. The copy appears "
                             "next to the sample."));
    EXPECT_TRUE(PracticeArea::sentenceFor(QStringLiteral("shift"), QStringLiteral("off"))
                    .contains("For other files, choose a screen edge to rest on in Settings, General."));
    EXPECT_TRUE(PracticeArea::sentenceFor(QStringLiteral("shift"), QStringLiteral("right"), true)
                    .startsWith("This desktop hides the keys during a drag"));
    // GNOME before its extension runs: the rest, and how the key comes.
    EXPECT_TRUE(PracticeArea::sentenceFor(QStringLiteral("shift"), QStringLiteral("right"), false, true)
                    .endsWith("The copy appears next to the sample. Once you log out and in, Quorvenda's GNOME Shell "
                              "extension runs (gnome-extensions enable quorvenda@quorvenda.org turns it on) and a tap "
                              "of Shift while dragging opens the wheel instead."));

    // The gesture callback always answers rest. With a dwell of 0.6 and the top edge, the sentence
    // asks for a rest and never says tap; a dwell of 0 switches it to the keys-hidden wording.
    auto area = std::make_unique<PracticeArea>(
        PracticeArea::Services{&store, &watcher, &workspace, folder(), [] { return PracticeArea::Gesture::rest; }});
    store.setValue(SettingsKey::dragStripDwell, 0.6);
    store.setValue(SettingsKey::dragStripEdge, QStringLiteral("top"));
    EXPECT_TRUE(area->sentence().contains("hold it still in this box"));
    EXPECT_TRUE(area->sentence().contains("rest at the top edge"));
    EXPECT_FALSE(area->sentence().contains(QStringLiteral("tap")));
    store.setValue(SettingsKey::dragStripDwell, 0.0);
    EXPECT_TRUE(area->sentence().startsWith("This desktop hides the keys during a drag"));
}

} // namespace
