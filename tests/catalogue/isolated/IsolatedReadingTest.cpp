/*
 * Exercises IsolatedReading, which answers questions about files (headers, scaled pictures,
 * package previews, frame counts, PDF locks, media streams, content types and the picture types
 * libvips handles) either in this process or in a worker program found through the
 * QUORVENDA_WORKER environment variable. Each test points that variable at the built worker, turns
 * isolation on with setEnabled and turns it off again from a scope guard. Worker starts are
 * counted through catalogueWorkers(), and ContentAnswers::shared() holds answers that later single
 * questions read. Both are shared by every test in the process, so tests that count starts or read
 * answers clear them first and restore them afterwards. lookAhead asks about many files at once
 * and fills that store.
 */
#include "catalogue/isolated/CatalogueWorkers.h"
#include "catalogue/isolated/ContentAnswers.h"
#include "catalogue/isolated/IsolatedReading.h"
#include "jobs/WorkerPool.h"
#include "support/NamespacesChoice.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <thread>

using namespace qv;

// A PNG's header and a scaled copy must come back intact from a worker, and a cut, fake or absent
// file must give an empty optional rather than an error.
TEST(IsolatedReading, PicturesAndHeadersComeFromAWorkerAndBadFilesGiveNothing)
{
    qputenv("QUORVENDA_WORKER", QV_BUILD_DIR "/quorvenda-worker");
    IsolatedReading::setEnabled(true);
    // The guard runs on every way out, including an ASSERT that returns early, so the tests after
    // this one start with isolation off.
    const auto off = qScopeGuard([] { IsolatedReading::setEnabled(false); });
    // Workers other tests left idle would answer without a start; a start counts once the
    // worker answers, which a loaded machine may take a while to see.
    catalogueWorkers().clear();
    // Taken after the clear, so the wait below is satisfied only by a start this test's own
    // questions caused.
    const int startedBefore = catalogueWorkers().startedCount();

    QTemporaryDir dir;
    // The 2:1 shape checks that a scaled picture keeps its proportions, and the alpha of 128 makes
    // the header report an alpha channel.
    QImage made(400, 200, QImage::Format_ARGB32);
    made.fill(QColor(10, 200, 30, 128));
    const QString png = dir.filePath(QStringLiteral("wide.png"));
    ASSERT_TRUE(made.save(png));

    const std::optional<IsolatedReading::Header> header = IsolatedReading::header(png);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->size, QSize(400, 200));
    EXPECT_TRUE(header->alpha);
    EXPECT_EQ(header->frames, 1);
    EXPECT_EQ(IsolatedReading::frameCount(png), 1);

    const std::optional<QImage> picture = IsolatedReading::picture(png, QSize(100, 100));
    ASSERT_TRUE(picture);
    // 400x200 fitted into 100x100 is limited by its width: the scale is 100/400 = 0.25, giving
    // 100x50.
    EXPECT_EQ(picture->size(), QSize(100, 50));
    // (50, 25) is the centre of the 100x50 result; the tolerance of 3 allows for rounding while
    // scaling.
    const QColor middle = picture->pixelColor(50, 25);
    EXPECT_NEAR(middle.green(), 200, 3);
    EXPECT_NEAR(middle.alpha(), 128, 3);
    // Up to 60 seconds, because a start counts only once the worker has answered.
    EXPECT_TRUE(test::waitFor([&] { return catalogueWorkers().startedCount() > startedBefore; }, 60000));

    // The first 60 bytes keep the PNG signature but end long before the pixel data of a 400x200
    // picture.
    const QString cut = test::writeFile(dir.filePath(QStringLiteral("cut.png")), test::readFile(png).left(60));
    EXPECT_FALSE(IsolatedReading::picture(cut, QSize(100, 100), true));
    const QString junk = test::writeFile(dir.filePath(QStringLiteral("junk.pdf")), "%PDF-1.4 nothing here");
    // value_or(false) accepts either no answer or false: the only outcome that fails is a junk PDF
    // reported as locked.
    EXPECT_FALSE(IsolatedReading::pdfNeedsPassword(junk).value_or(false));
    EXPECT_FALSE(IsolatedReading::header(dir.filePath(QStringLiteral("missing.png"))));
}

// The same preview checks run in this process and in a worker, so the two routes must give
// identical answers.
TEST(IsolatedReading, AnOfficePackagesPreviewIsReadInAWorker)
{
    qputenv("QUORVENDA_WORKER", QV_BUILD_DIR "/quorvenda-worker");
    QTemporaryDir dir;
    QImage preview(300, 400, QImage::Format_RGB32);
    preview.fill(QColor(20, 40, 220));
    const QString png = dir.filePath(QStringLiteral("thumbnail.png"));
    ASSERT_TRUE(preview.save(png));
    // Builds a zip with Python's zipfile holding a mimetype entry and content.xml, plus the PNG
    // under `entry` when that is not empty. It returns the path, or an empty string if the script
    // fails, so the test can skip.
    const auto package = [&](const char* name, const char* entry) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        const QString script = QStringLiteral("import sys, zipfile\n"
                                              "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                              "z.writestr('mimetype', 'application/vnd.oasis.opendocument.text')\n"
                                              "z.writestr('content.xml', '<x/>')\n"
                                              "if sys.argv[3]: z.write(sys.argv[2], sys.argv[3])\n");
        return test::runProgram(QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral("-c"), script, path, png, QString::fromLatin1(entry)}) == 0
            ? path
            : QString();
    };
    const QString odt = package("notes.odt", "Thumbnails/thumbnail.png");
    // An empty entry name makes the script's `if sys.argv[3]` false, so this package has no
    // preview picture.
    const QString docx = package("plain.docx", "");
    if (odt.isEmpty() || docx.isEmpty())
        GTEST_SKIP() << "python3 cannot make the packages";
    // It starts with the zip local header signature, but nothing after it is a real zip.
    const QString damaged = test::writeFile(dir.filePath(QStringLiteral("damaged.docx")), "PK\x03\x04 not really");

    // false runs every check in this process, true runs it in a worker.
    for (const bool isolated : {false, true}) {
        SCOPED_TRACE(isolated ? "in a worker" : "in this process");
        IsolatedReading::setEnabled(isolated);
        // The guard sits inside the loop, so isolation goes off after each pass and is off once
        // the loop ends.
        const auto off = qScopeGuard([] { IsolatedReading::setEnabled(false); });
        const std::optional<QImage> picture = IsolatedReading::packagePicture(odt, QSize(96, 96));
        ASSERT_TRUE(picture);
        // 300x400 fitted into 96x96 is limited by its height: the scale is 96/400 = 0.24, giving
        // 72x96.
        EXPECT_EQ(picture->size(), QSize(72, 96));
        // (36, 48) is the centre of the 72x96 preview.
        EXPECT_NEAR(picture->pixelColor(36, 48).blue(), 220, 3);
        // A package without a preview entry, one that is not a real zip and a missing file must
        // each give nothing.
        EXPECT_FALSE(IsolatedReading::packagePicture(docx, QSize(96, 96)));
        EXPECT_FALSE(IsolatedReading::packagePicture(damaged, QSize(96, 96)));
        EXPECT_FALSE(IsolatedReading::packagePicture(dir.filePath(QStringLiteral("missing.odt")), QSize(96, 96)));
    }
}

// A stop requested through the token must end a header question on a file that keeps the drawing
// library busy, well before the worker's call limit.
TEST(IsolatedReading, AStopEndsAHeaderThatHangsItsLibrary)
{
    qputenv("QUORVENDA_WORKER", QV_BUILD_DIR "/quorvenda-worker");
    IsolatedReading::setEnabled(true);
    const auto off = qScopeGuard([] { IsolatedReading::setEnabled(false); });
    // A drawing that states no size keeps librsvg drawing endless noise to find one; a cancelled
    // job's memory estimate must not wait for the question's own time limit.
    QTemporaryDir dir;
    const QString cut = dir.filePath(QStringLiteral("noise.svg"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/hostile/bug1062-feTurbulence-limit-numOctaves.svg"), cut));
    // The stopper thread requests the stop after 2 seconds, while the question is still running in
    // the worker.
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        stop.request_stop();
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(IsolatedReading::header(cut, false, stop.get_token()));
    const qint64 took = clock.elapsed();
    // Joined before the stop_source it captures by reference leaves scope.
    stopper.join();
    // A 5-second margin below callLimit separates a cancelled call from one that ran its full
    // course.
    EXPECT_LT(took, WorkerPool::callLimit.count() - 5000) << "the question ran to its limit";
}

// Given up at its limit, a header question is not asked again of the same file while it is
// unchanged: the memory estimate, the work bound and the preview each waited for it in turn.
TEST(IsolatedReading, AHeaderGivenUpAtItsLimitIsNotAskedAgainOfTheSameFile)
{
    qputenv("QUORVENDA_WORKER", QV_BUILD_DIR "/quorvenda-worker");
    IsolatedReading::setEnabled(true);
    const auto off = qScopeGuard([] {
        IsolatedReading::setEnabled(false);
        // Clearing the shared answers keeps what this test learned about these files from reaching
        // later tests.
        ContentAnswers::shared().clear();
    });
    QTemporaryDir dir;
    const QString noise = dir.filePath(QStringLiteral("noise.svg"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/hostile/bug1062-feTurbulence-limit-numOctaves.svg"), noise));
    const QString honest = test::writeFile(dir.filePath(QStringLiteral("honest.svg")),
                                           "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='20'/>");
    // Nothing is recorded before the first question is asked.
    EXPECT_FALSE(IsolatedReading::headerOverran(noise));
    // This question runs until the worker's call limit gives up on it, which makes it the slow
    // step of the test.
    EXPECT_FALSE(IsolatedReading::header(noise));
    EXPECT_TRUE(IsolatedReading::headerOverran(noise));
    QElapsedTimer clock;
    clock.start();
    // This repeat, and the picture question after it, must return from the record: together they
    // must take less than half the limit.
    EXPECT_FALSE(IsolatedReading::header(noise));
    EXPECT_FALSE(IsolatedReading::picture(noise, QSize(64, 64)));
    EXPECT_LT(clock.elapsed(), WorkerPool::callLimit.count() / 2) << "asked again";
    // A file that fails at once, or reads, is no overrun.
    const QString damaged = test::writeFile(dir.filePath(QStringLiteral("damaged.svg")), "<svg");
    // A malformed drawing fails at once, so it is a failure but not an overrun.
    EXPECT_FALSE(IsolatedReading::header(damaged));
    EXPECT_FALSE(IsolatedReading::headerOverran(damaged));
    // The width and height attributes give the 30x20 size directly.
    const std::optional<IsolatedReading::Header> header = IsolatedReading::header(honest);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->size, QSize(30, 20));
    EXPECT_FALSE(IsolatedReading::headerOverran(honest));
    // Changed, it is asked about again.
    test::writeFile(noise, "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='6'/>");
    // Rewriting the file changes it, so the earlier overrun no longer applies to it.
    EXPECT_FALSE(IsolatedReading::headerOverran(noise));
    // The rewritten file states its size, 8x6, so this time the question is answered.
    ASSERT_TRUE(IsolatedReading::header(noise));
}

TEST(IsolatedReading, AMoviesStreamsAreReadInAWorker)
{
    qputenv("QUORVENDA_WORKER", QV_BUILD_DIR "/quorvenda-worker");
    IsolatedReading::setEnabled(true);
    const auto off = qScopeGuard([] { IsolatedReading::setEnabled(false); });
    QTemporaryDir dir;
    const QString movie = dir.filePath(QStringLiteral("clip.mov"));
    // FFmpeg's lavfi test source makes 0.4 seconds of 64x48 video with no audio track. The "file:"
    // prefix makes FFmpeg treat the path strictly as a local file.
    ASSERT_EQ(test::runProgram(QStringLiteral("ffmpeg"),
                               {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:duration=0.4",
                                "-c:v", "mpeg4", "file:" + movie}),
              0);
    // Passed as the call's own time limit, long enough for a loaded machine to probe the clip.
    const std::chrono::milliseconds patient{20000};
    const std::optional<MediaStreams> streams = IsolatedReading::mediaStreams(movie, patient);
    ASSERT_TRUE(streams);
    EXPECT_TRUE(streams->video);
    EXPECT_FALSE(streams->audio);
    ASSERT_TRUE(streams->description);
    // The description carries FFmpeg's printed input summary, whose demuxer name for this
    // container is "mov,mp4".
    EXPECT_TRUE(streams->description->contains("Input #0, mov,mp4")) << streams->description->toStdString();

    const QString text = test::writeFile(dir.filePath(QStringLiteral("notes.mov")), "not a movie\n");
    // The .mov name is not enough: text content gives no streams.
    EXPECT_FALSE(IsolatedReading::mediaStreams(text, patient));
}

namespace {

// Whether this process has mapped any of libvips' loadable modules.
bool vipsModulesLoaded()
{
    // On Linux this file lists every file mapped into the process. A file that cannot be opened
    // counts as "not loaded".
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/vips-modules-");
}

} // namespace

// Asking which picture types libvips handles loads all its modules: the worker asks, and its
// answer is the one this process would give.
TEST(IsolatedReading, PictureTypesAreAskedOfAWorkerWithoutLoadingModulesHere)
{
    qputenv("QUORVENDA_WORKER", QV_BUILD_DIR "/quorvenda-worker");
    // Another test in the same process may already have loaded the modules, so their absence is
    // checked only if they were absent at the start.
    const bool loadedBefore = vipsModulesLoaded();
    std::optional<QSet<QString>> readable, writable;
    {
        IsolatedReading::setEnabled(true);
        const auto off = qScopeGuard([] { IsolatedReading::setEnabled(false); });
        // false asks for the types that can be read and true for those that can be written, as the
        // later contains checks on "jpg" and "png" rely on.
        readable = IsolatedReading::imageFormatIds(false);
        writable = IsolatedReading::imageFormatIds(true);
    }
    ASSERT_TRUE(readable && writable);
    if (!loadedBefore) {
        EXPECT_FALSE(vipsModulesLoaded());
    }
    EXPECT_TRUE(readable->contains(QStringLiteral("jpg")) && writable->contains(QStringLiteral("png")));
    // With isolation off these calls answer in this process, loading the modules here, so they
    // come only after the absence check above.
    EXPECT_EQ(*readable, IsolatedReading::imageFormatIds(false).value());
    EXPECT_EQ(*writable, IsolatedReading::imageFormatIds(true).value());
}

TEST(IsolatedReading, ManyFilesAreAskedTogetherAndAFileChangedSinceIsAskedAgain)
{
    qputenv("QUORVENDA_WORKER", QV_BUILD_DIR "/quorvenda-worker");
    IsolatedReading::setEnabled(true);
    const auto off = qScopeGuard([] {
        IsolatedReading::setEnabled(false);
        ContentAnswers::shared().clear();
        catalogueWorkers().setWarmCount(2);
    });
    // Cleared first, so every find below can succeed only from this lookAhead.
    ContentAnswers::shared().clear();
    // No spare is started beside the one that answers: every start counted is one asked for.
    catalogueWorkers().setWarmCount(0);
    // Drops any idle workers, so answering the batch needs exactly one new start.
    catalogueWorkers().clear();

    QTemporaryDir dir;
    QStringList pdfs;
    for (int i = 0; i < 4; ++i)
        pdfs.append(test::writePdf(dir.filePath(QStringLiteral("part%1.pdf").arg(i))));
    const QString locked = dir.filePath(QStringLiteral("locked.pdf"));
    // qpdf encrypts the first PDF with user password "u", owner password "o" and a 256-bit key.
    // Without qpdf the test skips.
    if (test::runProgram(QStringLiteral("/usr/bin/qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("u"), QStringLiteral("o"),
                                                  QStringLiteral("256"), QStringLiteral("--"), pdfs.first(), locked})
        != 0)
        GTEST_SKIP() << "qpdf could not lock a PDF";
    pdfs.append(locked);
    const QString junk = test::writeFile(dir.filePath(QStringLiteral("junk.pdf")), "%PDF-1.4 nothing here");
    pdfs.append(junk);
    QImage still(8, 8, QImage::Format_RGB32);
    still.fill(Qt::red);
    const QString png = dir.filePath(QStringLiteral("still.png"));
    ASSERT_TRUE(still.save(png));

    // A short film, where FFmpeg can make one.
    const QString film = dir.filePath(QStringLiteral("film.mp4"));
    // Success is recorded rather than asserted: without FFmpeg the film simply stays out of the
    // batch.
    const bool filmMade = test::runProgram(QStringLiteral("/usr/bin/ffmpeg"),
                                           {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-f"),
                                            QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            QStringLiteral("testsrc=size=64x48:duration=0.2"), film})
        == 0;

    const int startedBefore = catalogueWorkers().startedCount();
    // lookAhead takes four lists: PDFs, pictures, media and unnamed files, the last empty here.
    // The finds that follow it succeed only if every answer was stored before it returned.
    IsolatedReading::lookAhead({pdfs, {png}, filmMade ? QStringList{film} : QStringList{}, {}});
    // Every answer is there before any file is asked alone, the absent ones too.
    for (const QString& pdf : pdfs)
        EXPECT_TRUE(ContentAnswers::shared().find(QStringLiteral("pdfNeedsPassword"), pdf)) << pdf.toStdString();
    EXPECT_TRUE(ContentAnswers::shared().find(QStringLiteral("frameCount"), png));
    // Compared with false and true exactly, so an empty answer fails for both the unlocked and the
    // locked file.
    EXPECT_EQ(IsolatedReading::pdfNeedsPassword(pdfs.first()), false);
    EXPECT_EQ(IsolatedReading::pdfNeedsPassword(locked), true);
    EXPECT_FALSE(IsolatedReading::pdfNeedsPassword(junk).value_or(false));
    EXPECT_EQ(IsolatedReading::frameCount(png), 1);
    if (filmMade) {
        EXPECT_TRUE(ContentAnswers::shared().find(QStringLiteral("mediaStreams"), film));
        const std::optional<MediaStreams> streams = IsolatedReading::mediaStreams(film, std::chrono::seconds(20));
        ASSERT_TRUE(streams);
        EXPECT_TRUE(streams->video);
        EXPECT_FALSE(streams->audio);
    }
    // One worker answered for all of them.
    EXPECT_EQ(catalogueWorkers().startedCount(), startedBefore + 1);

    // A file written since is not the one the answer was about.
    ASSERT_TRUE(QFile::remove(pdfs.first()));
    // The copy replaces the first PDF's contents with the locked file, so the answer stored for
    // that path must no longer be found.
    ASSERT_TRUE(QFile::copy(locked, pdfs.first()));
    EXPECT_FALSE(ContentAnswers::shared().find(QStringLiteral("pdfNeedsPassword"), pdfs.first()));
    // Asked again, the path now reports the lock of its new contents.
    EXPECT_EQ(IsolatedReading::pdfNeedsPassword(pdfs.first()), true);
    QFile grown(junk);
    ASSERT_TRUE(grown.open(QIODevice::Append));
    // Appending 5 bytes changes the file's size, which is enough for its stored answer to be
    // passed over.
    ASSERT_EQ(grown.write(" more"), 5);
    grown.close();
    EXPECT_FALSE(ContentAnswers::shared().find(QStringLiteral("pdfNeedsPassword"), junk));
}

// A drop of files whose names tell nothing (text, JPEG, PDF, MP3 and MP4 bytes in turn): a few
// workers side by side read them all, and with each one's type what the file model asks next
// of that type (a PDF's lock, a video's streams), so none is then asked alone.
class IsolatedReadingUnnamed : public ::testing::TestWithParam<bool> {};

TEST_P(IsolatedReadingUnnamed, FilesWhoseNamesTellNothingAreReadByAFewWorkers)
{
    // The parameter picks which of the two walls, named by the instantiation below, is in force
    // for the length of the test.
    const test::NamespacesChoice namespaces(GetParam());
    qputenv("QUORVENDA_WORKER", QV_BUILD_DIR "/quorvenda-worker");
    IsolatedReading::setEnabled(true);
    const auto off = qScopeGuard([] {
        IsolatedReading::setEnabled(false);
        ContentAnswers::shared().clear();
        catalogueWorkers().setWarmCount(2);
    });
    ContentAnswers::shared().clear();
    // With no spare workers kept warm, every start counted is one the batch needed.
    catalogueWorkers().setWarmCount(0);
    catalogueWorkers().clear();

    QTemporaryDir dir;
    const QString made = dir.filePath(QStringLiteral("made"));
    QDir().mkpath(made);
    QImage still(8, 8, QImage::Format_RGB32);
    still.fill(Qt::red);
    ASSERT_TRUE(still.save(made + QStringLiteral("/still.jpg")));
    // Raw bytes of a text, a JPEG and a PDF; the files written later carry no extension, so only
    // their contents can tell them apart.
    QList<QByteArray> kinds{"Some notes\nfor the first look.\n", test::readFile(made + QStringLiteral("/still.jpg")),
                            test::readFile(test::writePdf(made + QStringLiteral("/page.pdf")))};
    // Both media files must be made for either to join; otherwise the cycle has three kinds
    // instead of five.
    const bool media = test::runProgram(QStringLiteral("ffmpeg"), {"-v", "quiet", "-f", "lavfi", "-i", "sine=duration=0.2",
                                                                   "-c:a", "libmp3lame", made + "/tone.mp3"}) == 0
        && test::runProgram(QStringLiteral("ffmpeg"), {"-v", "quiet", "-f", "lavfi", "-i", "testsrc=size=64x48:duration=0.2",
                                                       "-pix_fmt", "yuv420p", made + "/film.mp4"}) == 0;
    if (media)
        kinds << test::readFile(made + QStringLiteral("/tone.mp3")) << test::readFile(made + QStringLiteral("/film.mp4"));
    QStringList unnamed;
    // File i gets kind i % kinds.size(): with five kinds file7 is a PDF (7 % 5 = 2), with three it
    // is a JPEG (7 % 3 = 1).
    for (int i = 0; i < 300; ++i)
        unnamed.append(test::writeFile(dir.filePath(QStringLiteral("file%1").arg(i)), kinds.at(i % kinds.size())));

    const int startedBefore = catalogueWorkers().startedCount();
    IsolatedReading::lookAhead({{}, {}, {}, unnamed});
    const int started = catalogueWorkers().startedCount() - startedBefore;
    // A worker a core, and on a busy machine a round more for the files a worker had no time
    // for: far from one a file.
    EXPECT_GE(started, 1);
    EXPECT_LE(started, 3 * std::max(1, QThread::idealThreadCount()));
    // For 300 files this allows at most 29 starts.
    EXPECT_LT(started, unnamed.size() / 10);
    for (int i = 0; i < unnamed.size(); ++i) {
        const QString& path = unnamed.at(i);
        // `<< i` reports which file of the cycle had no answer.
        ASSERT_TRUE(ContentAnswers::shared().find(QStringLiteral("contentType"), path)) << i;
        ASSERT_TRUE(ContentAnswers::shared().find(QStringLiteral("looksLikeText"), path)) << i;
        // Cases 3 and 4 occur only when FFmpeg made the media files.
        switch (i % kinds.size()) {
        case 0:
            EXPECT_TRUE(IsolatedReading::looksLikeText(path));
            break;
        case 1:
            EXPECT_EQ(IsolatedReading::contentType(path), QStringLiteral("image/jpeg"));
            break;
        case 2:
            EXPECT_EQ(IsolatedReading::contentType(path), QStringLiteral("application/pdf"));
            // A PDF's lock is asked in the same pass as its type, so it is already stored here.
            EXPECT_TRUE(ContentAnswers::shared().find(QStringLiteral("pdfNeedsPassword"), path)) << i;
            EXPECT_EQ(IsolatedReading::pdfNeedsPassword(path), false);
            break;
        case 3:
            EXPECT_EQ(IsolatedReading::contentType(path), QStringLiteral("audio/mpeg"));
            break;
        case 4:
            // Its streams come with it unless FFmpeg could not tell them in time.
            EXPECT_EQ(IsolatedReading::contentType(path), QStringLiteral("video/mp4"));
            break;
        }
    }
    // Nothing was asked alone.
    EXPECT_EQ(catalogueWorkers().startedCount() - startedBefore, started);
}

// Names the two runs "Namespaces" and "Landlock" after the parameter, in place of gtest's numeric
// suffixes.
INSTANTIATE_TEST_SUITE_P(Walls, IsolatedReadingUnnamed, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Namespaces" : "Landlock");
                         });
