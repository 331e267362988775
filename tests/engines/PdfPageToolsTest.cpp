/*
 * Exercises PDFEngine's page tools (merge, split, reorder and extract, rotate, protect and unlock)
 * against PDFs generated in a temporary folder. The results are checked with qpdf, pdfinfo,
 * pdfimages and page-text extraction. Each call gets a fresh WorkBench whose work() supplies the
 * PDFWork the engine writes through; the tests then read back the bench's outputs, leftovers and
 * progress. failureOf reduces errors to the message a user would see, and it also requires that a
 * refused job placed no output. The fixture's ten-page report, built in SetUp, is the common
 * input.
 */
#include "support/PdfFixtures.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"

#include "engines/pdf/PDFEngine.h"
#include "model/errors/EngineError.h"
#include "model/errors/JobFailure.h"
#include "model/errors/SystemError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

using namespace qv;
using namespace qv::test;

namespace {

// Builds word1 to wordN. For example, ("Page", 3) gives Page1, Page2, Page3, the texts that page
// extraction is compared against.
QStringList numbered(const QString& word, int count)
{
    QStringList texts;
    for (int i = 1; i <= count; ++i)
        texts.append(word + QString::number(i));
    return texts;
}

// Runs call and returns the user-facing message: an EngineError's own message, or, for a
// SystemError, the message jobFailure derives from the current exception. In both cases the bench
// must list no outputs. "<no error>" marks a call that returned normally; any other exception type
// passes on to the test framework.
template <typename Call>
QString failureOf(WorkBench& bench, Call call)
{
    try {
        call();
    } catch (const EngineError& e) {
        // A refusal places nothing.
        EXPECT_TRUE(bench.outputs().isEmpty()) << bench.outputs().join(", ").toStdString();
        return e.message();
    } catch (const SystemError&) {
        EXPECT_TRUE(bench.outputs().isEmpty()) << bench.outputs().join(", ").toStdString();
        return jobFailure(std::current_exception()).message;
    }
    return QStringLiteral("<no error>");
}

class PdfPageTools : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString report;
    // Ten pages reading Page1 to Page10, written anew into each test's own temporary folder.
    void SetUp() override { report = writeTextPdf(dir.filePath("report.pdf"), numbered("Page", 10)); }
};

} // namespace

TEST_F(PdfPageTools, MergesEveryPageInOrderFromLockedAndOpenInputs)
{
    const QString a = writeTextPdf(dir.filePath("a.pdf"), {"A1", "A2"});
    // b is a copy locked with "pw"; its bytes are kept to prove that the merge leaves the input
    // untouched.
    const QString b = lockedCopy(writeTextPdf(dir.filePath("b-open.pdf"), {"B1"}), dir.filePath("b.pdf"), "pw");
    const QByteArray before = readFile(b);
    WorkBench bench;
    QList<FileInfo> files(2);
    files[0].url = QUrl::fromLocalFile(a);
    files[1].url = QUrl::fromLocalFile(b);

    // Without a password, the locked second input makes the whole merge fail. With "pw", that
    // password opens it, while the open first input needs none.
    EXPECT_EQ(failureOf(bench, [&] { PDFEngine::merge(files, std::nullopt, bench.work(a)); }),
              "PDF is password-protected");
    const QUrl merged = PDFEngine::merge(files, QStringLiteral("pw"), bench.work(a));
    // The merged file is named after the first input.
    EXPECT_EQ(merged.fileName(), "a (merged).pdf");
    EXPECT_TRUE(qpdfCheckPasses(merged.toLocalFile()));
    EXPECT_EQ(pageTexts(merged.toLocalFile()), (QStringList{"A1", "A2", "B1"}));
    // The result is written unencrypted even though one input was locked.
    EXPECT_EQ(pdfinfoValue(merged.toLocalFile(), "Encrypted"), "no");
    EXPECT_EQ(readFile(b), before);
    EXPECT_EQ(bench.progress.completedUnitCount(), 90);
}

TEST_F(PdfPageTools, MergesMoreFilesThanMayBeOpenAtOnce)
{
    QList<FileInfo> files;
    // There are 120 one-page inputs, nearly twice the open-file limit set below.
    for (int i = 0; i < 120; ++i) {
        FileInfo file;
        file.url = QUrl::fromLocalFile(writeTextPdf(dir.filePath(QStringLiteral("part%1.pdf").arg(i)),
                                                    {QStringLiteral("Piece %1").arg(i)}));
        files.append(file);
    }
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit tight = before;
    // Only the soft limit drops, to 64, so a merge that keeps every input open at once runs out of
    // descriptors, and the old limit can still be restored.
    tight.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    WorkBench bench;
    QUrl merged;
    // The exception becomes a failure instead of an early return, so the limit is always restored
    // before the checks run their own tools.
    try {
        merged = PDFEngine::merge(files, std::nullopt, bench.work(files.first().url.toLocalFile()));
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    setrlimit(RLIMIT_NOFILE, &before);
    const QStringList texts = pageTexts(merged.toLocalFile());
    // Pages arrive in input order, from Piece 0 to Piece 119.
    ASSERT_EQ(texts.size(), 120);
    EXPECT_EQ(texts.first(), "Piece 0");
    EXPECT_EQ(texts.last(), "Piece 119");
}

TEST_F(PdfPageTools, SplitsIntoSeveralFilesOrOneRange)
{
    WorkBench every;
    // Ten pages in threes give 1-3, 4-6, 7-9 and a lone page 10, all in a "(parts)" folder; a lone
    // page is named "page", a run "pages".
    const QUrl parts = PDFEngine::split(report, SplitMode::everyNPages(3), std::nullopt, every.work(report));
    EXPECT_EQ(parts.fileName(), "report (parts)");
    QStringList names = QDir(parts.toLocalFile()).entryList(QDir::Files);
    // Sorting compares the names as strings, so "page 10" comes first because a space sorts before
    // "s".
    names.sort();
    EXPECT_EQ(names, (QStringList{"report (page 10).pdf", "report (pages 1-3).pdf",
                                  "report (pages 4-6).pdf", "report (pages 7-9).pdf"}));
    EXPECT_EQ(pageTexts(QDir(parts.toLocalFile()).filePath("report (pages 4-6).pdf")),
              (QStringList{"Page4", "Page5", "Page6"}));

    WorkBench range;
    // A single range yields one file instead of a folder.
    const QUrl one = PDFEngine::split(report, SplitMode::ranges({{2, 4}}), std::nullopt, range.work(report));
    EXPECT_EQ(one.fileName(), "report (pages 2-4).pdf");
    EXPECT_EQ(pageTexts(one.toLocalFile()), (QStringList{"Page2", "Page3", "Page4"}));

    WorkBench outside;
    EXPECT_EQ(failureOf(outside, [&] {
                  // Pages 11 and 12 lie past the report's ten.
                  PDFEngine::split(report, SplitMode::ranges({{11, 12}}), std::nullopt, outside.work(report));
              }),
              "Those pages aren't in this PDF");

    const QString single = writeTextPdf(dir.filePath("single.pdf"), {"Only"});
    WorkBench lone;
    // A one-page PDF with no mode still yields a single file, named "(pages 1)".
    EXPECT_EQ(PDFEngine::split(single, std::nullopt, std::nullopt, lone.work(single)).fileName(),
              "single (pages 1).pdf");
}

// A book of many pages: every page in its own part, in its place,
// from a locked file as from an open one.
// More parts than one batch of syncs holds.
TEST_F(PdfPageTools, SplitsABookIntoEveryPage)
{
    const QString open = writeTextPdf(dir.filePath("book-open.pdf"), numbered("Leaf", 150));
    const QString book = lockedCopy(open, dir.filePath("book.pdf"), "pw");
    WorkBench bench;
    // With no split mode, the locked book splits into one part per page, and every part comes out
    // unencrypted.
    const QUrl parts = PDFEngine::split(book, std::nullopt, QStringLiteral("pw"), bench.work(book));
    const QDir folder(parts.toLocalFile());
    EXPECT_EQ(folder.entryList(QDir::Files).size(), 150);
    for (int page = 1; page <= 150; ++page) {
        const QString part = folder.filePath(QStringLiteral("book (page %1).pdf").arg(page));
        EXPECT_EQ(pageTexts(part), QStringList{QStringLiteral("Leaf%1").arg(page)}) << page;
        EXPECT_EQ(pdfinfoValue(part, "Encrypted"), "no") << page;
    }
    EXPECT_EQ(bench.progress.completedUnitCount(), 100);
    // No work file may remain once the split has finished.
    EXPECT_TRUE(bench.workLeftovers().isEmpty()) << bench.workLeftovers().join(", ").toStdString();
}

// Hundreds of parts go to the disk on several threads where there are four cores or more,
// each from a reading of its own: every part still holds its own page.
TEST_F(PdfPageTools, SplitsHundredsOfPartsOnTheCoresThereAre)
{
    const QString book = writeTextPdf(dir.filePath("book.pdf"), numbered("Leaf", 420));
    WorkBench bench;
    const QDir folder(PDFEngine::split(book, std::nullopt, std::nullopt, bench.work(book)).toLocalFile());
    EXPECT_EQ(folder.entryList(QDir::Files).size(), 420);
    // Samples every 37th page (1, 38, ... 408), twelve parts in all, instead of reading all 420.
    for (int page = 1; page <= 420; page += 37) {
        const QString part = folder.filePath(QStringLiteral("book (page %1).pdf").arg(page));
        EXPECT_EQ(pageTexts(part), QStringList{QStringLiteral("Leaf%1").arg(page)}) << page;
    }
    EXPECT_EQ(bench.progress.completedUnitCount(), 100);
    EXPECT_TRUE(bench.workLeftovers().isEmpty()) << bench.workLeftovers().join(", ").toStdString();
}

TEST_F(PdfPageTools, ReordersAndExtractsChosenPages)
{
    const QString three = writeTextPdf(dir.filePath("three.pdf"), {"One", "Two", "Three"});
    WorkBench reorder;
    // Indices are zero-based. 99 lies past the last page and is dropped, so {2, 0, 1} gives Three,
    // One, Two.
    const QUrl reordered = PDFEngine::reorder(three, std::nullopt, {2, 0, 1, 99}, false, reorder.work(three));
    EXPECT_EQ(reordered.fileName(), "three (reordered).pdf");
    EXPECT_EQ(pageTexts(reordered.toLocalFile()), (QStringList{"Three", "One", "Two"}));

    WorkBench repeat;
    // A repeated index copies its page again, and 7 is out of range and dropped.
    const QUrl repeated = PDFEngine::reorder(three, std::nullopt, {2, 0, 0, 7}, false, repeat.work(three));
    EXPECT_EQ(pageTexts(repeated.toLocalFile()), (QStringList{"Three", "One", "One"}));
    EXPECT_TRUE(qpdfCheckPasses(repeated.toLocalFile()));

    WorkBench extract;
    // The zero-based indices 0, 1, 2 and 6 are named one-based, with the run collapsed: "page 1-3,
    // 7".
    EXPECT_EQ(PDFEngine::reorder(report, std::nullopt, {0, 1, 2, 6}, true, extract.work(report)).fileName(),
              "report (page 1-3, 7).pdf");
    WorkBench fifth;
    const QUrl five = PDFEngine::reorder(report, std::nullopt, {4}, true, fifth.work(report));
    EXPECT_EQ(five.fileName(), "report (page 5).pdf");
    EXPECT_EQ(pageTexts(five.toLocalFile()), QStringList{"Page5"});

    WorkBench none;
    EXPECT_EQ(failureOf(none, [&] { PDFEngine::reorder(report, std::nullopt, {}, true, none.work(report)); }),
              "No pages were chosen");
    // When every index is out of range, as -1 and 10 are for ten pages, none is left and the call
    // fails as if none were given.
    EXPECT_EQ(failureOf(none, [&] { PDFEngine::reorder(report, std::nullopt, {-1, 10}, false, none.work(report)); }),
              "No pages were chosen");
}

TEST_F(PdfPageTools, RotatesEveryPageFromItsOwnTurn)
{
    FixtureDocument doc;
    // The first page is already turned 270 degrees and the second not at all.
    doc.pages = {FixturePage{"Up", 612, 792, 270}, FixturePage{"Flat", 612, 792, 0}};
    const QString turned = writeFixturePdf(dir.filePath("turned.pdf"), doc);
    WorkBench bench;
    // The turn adds to each page's own rotation: 270 + 90 wraps to 0, and 0 + 90 gives 90.
    const QUrl rotated = PDFEngine::rotate(turned, std::nullopt, 90, bench.work(turned));
    EXPECT_EQ(rotated.fileName(), "turned (rotated).pdf");
    EXPECT_EQ(rotationOf(rotated.toLocalFile(), 1), 0);
    EXPECT_EQ(rotationOf(rotated.toLocalFile(), 2), 90);

    WorkBench back;
    const QUrl negative = PDFEngine::rotate(turned, std::nullopt, -90, back.work(turned));
    // A negative turn wraps too: 0 - 90 gives 270.
    EXPECT_EQ(rotationOf(negative.toLocalFile(), 2), 270);

    WorkBench odd;
    // An angle between quarter turns, 100, still ends as 90 on the flat page, and the file stays
    // valid.
    const QUrl slanted = PDFEngine::rotate(turned, std::nullopt, 100, odd.work(turned));
    EXPECT_EQ(rotationOf(slanted.toLocalFile(), 2), 90);
    EXPECT_TRUE(qpdfCheckPasses(slanted.toLocalFile()));
}

TEST_F(PdfPageTools, ProtectsAndUnlocksWithThePassword)
{
    const QString invoice = writeTextPdf(dir.filePath("invoice.pdf"), {"Total 42"});
    // Quotes and a space in the password must survive being passed on.
    const QString password = QStringLiteral("a \"quoted\" pass");
    WorkBench empty;
    EXPECT_EQ(failureOf(empty, [&] { PDFEngine::protect(invoice, QString(), empty.work(invoice)); }),
              "Enter a password");

    WorkBench protect;
    const QUrl locked = PDFEngine::protect(invoice, password, protect.work(invoice));
    EXPECT_EQ(locked.fileName(), "invoice (protected).pdf");
    // Without the password no text can be read; with it, the page reads back.
    EXPECT_TRUE(pageTexts(locked.toLocalFile()).isEmpty());
    EXPECT_EQ(pageTexts(locked.toLocalFile(), password), QStringList{"Total 42"});
    EXPECT_TRUE(pdfinfoValue(locked.toLocalFile(), "Encrypted", password).startsWith("yes"));
    EXPECT_TRUE(pdfinfoValue(locked.toLocalFile(), "Encrypted", password).contains("AES-256"));

    WorkBench again;
    // An already locked file is refused rather than locked a second time.
    EXPECT_EQ(failureOf(again, [&] { PDFEngine::protect(locked.toLocalFile(), "x", again.work(locked.toLocalFile())); }),
              "PDF is password-protected");

    WorkBench wrong;
    EXPECT_EQ(failureOf(wrong, [&] { PDFEngine::unlock(locked.toLocalFile(), "wrong", wrong.work(locked.toLocalFile())); }),
              "That password didn't unlock the PDF");
    WorkBench unlock;
    const QUrl open = PDFEngine::unlock(locked.toLocalFile(), password, unlock.work(locked.toLocalFile()));
    // Unlocking adds its own suffix after the existing one.
    EXPECT_EQ(open.fileName(), "invoice (protected) (unlocked).pdf");
    EXPECT_EQ(pdfinfoValue(open.toLocalFile(), "Encrypted"), "no");
    EXPECT_EQ(pageTexts(open.toLocalFile()), QStringList{"Total 42"});

    // A locked file with unused objects written as nothing, which every reader takes for null.
    const QString dummies = dir.filePath("dummies.pdf");
    // The stored fixture is copied into the temporary folder, so the unlocked result is written
    // there.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/pdf/empty-objects-locked.pdf"), dummies));
    WorkBench unlockDummies;
    EXPECT_EQ(failureOf(unlockDummies, [&] { PDFEngine::unlock(dummies, "Hello", unlockDummies.work(dummies)); }),
              "<no error>");
    // outputs() lists the names placed in outDir, and only the unlocked file may be there.
    ASSERT_EQ(unlockDummies.outputs(), QStringList{"dummies (unlocked).pdf"});
    const QString unlocked = unlockDummies.outDir + "/dummies (unlocked).pdf";
    EXPECT_TRUE(qpdfCheckPasses(unlocked));
    EXPECT_EQ(pdfinfoValue(unlocked, "Encrypted"), "no");
    EXPECT_EQ(pdfinfoValue(unlocked, "Pages"), "1");
}

// Unlock without a password asks for one when the file needs it, and unlocks a file locked only
// against changes. A PDF 2.0 password is stored SASLprep-normalised: typed with a compatibility
// character and a soft hyphen, it opens the file all the same.
TEST_F(PdfPageTools, UnlockAsksForAMissingPasswordAndPreparesOneAsPdf2Does)
{
    const QString invoice = writeTextPdf(dir.filePath("invoice.pdf"), {"Total 42"});
    const QString locked = dir.filePath("locked.pdf");
    // qpdf stores "SaSLprep" as the user password of a 256-bit file whose owner password is
    // "owner".
    ASSERT_EQ(runProgram("qpdf", {"--encrypt", "SaSLprep", "owner", "256", "--", invoice, locked}), 0);
    // The typed form uses U+00AA in place of the "a" and puts a soft hyphen inside. SASLprep folds
    // the first to "a" and drops the second, which gives back the stored password.
    const QString typed = QString::fromUtf8("S\u00aaSL\u00adprep");
    // What qpdf itself refuses as typed.
    EXPECT_NE(runProgram("qpdf", {"--password=" + typed, "--check", locked}), 0);

    WorkBench none;
    // An empty password on a file that needs one is answered as a missing password, not a wrong
    // one.
    EXPECT_EQ(failureOf(none, [&] { PDFEngine::unlock(locked, QString(), none.work(locked)); }),
              "PDF is password-protected");
    WorkBench unlock;
    const QUrl open = PDFEngine::unlock(locked, typed, unlock.work(locked));
    EXPECT_EQ(pdfinfoValue(open.toLocalFile(), "Encrypted"), "no");
    EXPECT_EQ(pageTexts(open.toLocalFile()), QStringList{"Total 42"});

    const QString ownerOnly = dir.filePath("owner-only.pdf");
    // The user password is empty and only printing is barred, so unlock with no password opens the
    // file and removes its lock.
    ASSERT_EQ(runProgram("qpdf", {"--encrypt", "", "owner", "256", "--print=none", "--", invoice, ownerOnly}), 0);
    WorkBench free;
    const QUrl freed = PDFEngine::unlock(ownerOnly, QString(), free.work(ownerOnly));
    EXPECT_EQ(pdfinfoValue(freed.toLocalFile(), "Encrypted"), "no");
}

// The older revisions keep a password in PDFDocEncoding: one typed with letters beyond ASCII
// ("hôtel") opens RC4 40 and 128-bit and AES-128 files, and their pages draw.
TEST_F(PdfPageTools, APasswordWithAccentsUnlocksEveryRevision)
{
    const QString invoice = writeTextPdf(dir.filePath("invoice.pdf"), {"Total 42"});
    const QString password = QString::fromUtf8("h\u00f4tel");
    // The qpdf arguments for each revision: RC4 40-bit, RC4 128-bit, AES-128, and 256-bit as the
    // newest.
    const QList<QStringList> revisions{{"40"}, {"128", "--use-aes=n"}, {"128", "--use-aes=y"}, {"256"}};
    for (const QStringList& revision : revisions) {
        const QString locked = dir.filePath("locked " + revision.join(' ') + ".pdf");
        ASSERT_EQ(runProgram("qpdf", QStringList{"--allow-weak-crypto", "--encrypt", password, password} + revision
                                         + QStringList{"--", invoice, locked}),
                  0);
        // The oracle takes the password as typed.
        ASSERT_EQ(runProgram("qpdf", {"--password=" + password, "--check", locked}), 0) << revision.join(' ').toStdString();
        WorkBench unlock;
        const QUrl open = PDFEngine::unlock(locked, password, unlock.work(locked));
        EXPECT_EQ(pageTexts(open.toLocalFile()), QStringList{"Total 42"}) << revision.join(' ').toStdString();
        // The locked file itself also renders with the accented password, not just the unlocked
        // copy.
        EXPECT_FALSE(PDFEngine::renderPage(PDFEngine::open(locked, password), 0, 36).isNull());
        WorkBench wrong;
        // The unaccented spelling must fail, so the accents count when the password is matched.
        EXPECT_EQ(failureOf(wrong, [&] { PDFEngine::unlock(locked, QStringLiteral("hotel"), wrong.work(locked)); }),
                  "That password didn't unlock the PDF");
    }
}

TEST_F(PdfPageTools, DamagedInputAndFullDiskLeaveNothing)
{
    const QString junk = writeJunkPdf(dir.filePath("junk.pdf"));
    WorkBench bench;
    EXPECT_EQ(failureOf(bench, [&] { PDFEngine::split(junk, std::nullopt, std::nullopt, bench.work(junk)); }),
              "This file is damaged or not in a supported format");

    // A 64 KiB tmpfs serves as the full disk. Mounting needs root, hence the skip.
    SmallDisk disk(64 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << "needs root to mount a tmpfs";
    const QString big = writeFixturePdf(dir.filePath("big.pdf"), [] {
        FixtureDocument doc;
        doc.pages = {FixturePage{"Photo", 612, 792, 0, photoImage(600, 600)}};
        return doc;
    }());
    WorkBench full;
    PDFWork work = full.work(big);
    const QString diskPath = disk.path();
    // Redirecting workFile places the rotated result on the small disk, which is too small for the
    // page with a 600 by 600 photo.
    work.workFile = [diskPath](const QString& extension) {
        return QUrl::fromLocalFile(QDir(diskPath).filePath("result." + extension));
    };
    EXPECT_EQ(failureOf(full, [&] { PDFEngine::rotate(big, std::nullopt, 90, work); }), "Not enough disk space");
    // The partial result must be gone after the failure.
    EXPECT_FALSE(QFile::exists(disk.filePath("result.pdf")));

    // The disk fills under a split's parts: the split fails.
    const QString album = writeFixturePdf(dir.filePath("album.pdf"), [] {
        FixtureDocument doc;
        for (int i = 0; i < 24; ++i)
            doc.pages.append(FixturePage{QStringLiteral("Photo %1").arg(i), 612, 792, 0, photoImage(300 + i, 300)});
        return doc;
    }());
    // A split of file whose parts go to a folder on that disk: what it failed with.
    const auto splitOnto = [](const QString& file, const QString& onto) {
        WorkBench parts;
        PDFWork split = parts.work(file);
        // Redirecting workFolder creates the parts folder on the given disk and places every part
        // there.
        split.workFolder = [onto](const QString& name) {
            QDir().mkpath(QDir(onto).filePath(name));
            return QUrl::fromLocalFile(QDir(onto).filePath(name));
        };
        return failureOf(parts, [&] { PDFEngine::split(file, std::nullopt, std::nullopt, split); });
    };
    EXPECT_EQ(splitOnto(album, diskPath), "Not enough disk space");

    // Parts small enough to wait whole in the file's buffer: the disk fills as qpdf finishes
    // one, in a destructor of its own, where a throw would end the process.
    const QString leaves = writeTextPdf(dir.filePath("leaves.pdf"), numbered("Leaf", 60));
    SmallDisk tight(48 * 1024);
    // The first mount succeeded, so this one must too; an assert here reports a failure instead of
    // skipping past it.
    ASSERT_TRUE(tight.isMounted());
    const QString tightPath = tight.path();
    EXPECT_EQ(splitOnto(leaves, tightPath), "Not enough disk space");
    // After the failure, no file remains at the top of the small disk.
    EXPECT_TRUE(QDir(tightPath).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

// LibreOffice's exports share one dictionary of fonts and photos among all pages: each part
// takes along only what its pages draw, not every photo of the book.
TEST_F(PdfPageTools, PartsOfPagesThatShareTheirResourcesHoldOnlyTheirOwn)
{
    const QString book = writeSharedResourcesPdf(dir.filePath("book.pdf"), 6);
    // The photos a file holds, drawn or not.
    const auto photos = [](const QString& pdf) {
        const QByteArray plain = toolOutput("qpdf", {"--qdf", "--object-streams=disable", pdf, "-"});
        EXPECT_FALSE(plain.isEmpty()) << pdf.toStdString();
        // Counts the image objects in an expanded, uncompressed copy, whether any page draws them
        // or not.
        return int(plain.count("/Subtype /Image"));
    };
    // The six pages share seven photos in one dictionary.
    ASSERT_EQ(photos(book), 7);

    WorkBench split;
    const QDir parts(PDFEngine::split(book, std::nullopt, std::nullopt, split.work(book)).toLocalFile());
    for (int page = 1; page <= 6; ++page) {
        const QString part = parts.filePath(QStringLiteral("book (page %1).pdf").arg(page));
        EXPECT_TRUE(qpdfCheckPasses(part)) << page;
        EXPECT_EQ(pageTexts(part), QStringList{QStringLiteral("Sheet %1").arg(page)}) << page;
        // The form in the shared dictionary draws a photo named only there, which a page
        // drawing the form needs: that photo stays with every page, as qpdf keeps it.
        EXPECT_EQ(photos(part), 2) << page;
        // pdfimages -list prints two header lines, then one line per drawn image: page 6 draws two
        // images, the others one.
        EXPECT_EQ(toolOutput("pdfimages", {"-list", part}).count('\n') - 2, page == 6 ? 2 : 1) << page;
    }

    WorkBench pairs;
    const QDir twos(PDFEngine::split(book, SplitMode::everyNPages(2), std::nullopt, pairs.work(book)).toLocalFile());
    // Pages 3 and 4 keep their own photos plus the one the form needs, three in all.
    EXPECT_EQ(photos(twos.filePath("book (pages 3-4).pdf")), 3);

    WorkBench extract;
    const QString third = PDFEngine::reorder(book, std::nullopt, {2}, true, extract.work(book)).toLocalFile();
    EXPECT_EQ(pageTexts(third), QStringList{"Sheet 3"});
    EXPECT_EQ(photos(third), 2);
    WorkBench range;
    // A range of pages 2 and 3 likewise keeps three.
    EXPECT_EQ(photos(PDFEngine::split(book, SplitMode::ranges({{2, 3}}), std::nullopt, range.work(book)).toLocalFile()), 3);

    // Looking for what each page draws hides no damage: a drawing that does not read still
    // fails the split, and nothing is left.
    const QString broken = writeSharedResourcesPdf(dir.filePath("broken.pdf"), 6, true);
    WorkBench damaged;
    EXPECT_EQ(failureOf(damaged, [&] { PDFEngine::split(broken, std::nullopt, std::nullopt, damaged.work(broken)); }),
              "This file is damaged or not in a supported format");
    EXPECT_TRUE(damaged.workLeftovers().isEmpty()) << damaged.workLeftovers().join(", ").toStdString();

    // Every page kept, the dictionary stays shared and whole.
    WorkBench reorder;
    const QString reordered = PDFEngine::reorder(book, std::nullopt, {5, 4, 3, 2, 1, 0}, false, reorder.work(book)).toLocalFile();
    EXPECT_EQ(pageTexts(reordered).first(), "Sheet 6");
    // All seven photos stay when no page is dropped.
    EXPECT_EQ(photos(reordered), 7);
}

// The tools that copy pages pass a photo on byte for byte, without decoding it, walked as it is
// written; a protected copy holds the same bytes behind its password, and unlocking gives them back.
TEST_F(PdfPageTools, APhotoComesThroughByteForByte)
{
    FixtureDocument document;
    document.pages = {FixturePage{"Pictured page", 612, 792, 0, photoImage(320, 240)}, FixturePage{"Second page"}};
    const QString source = dir.filePath("photo.pdf");
    writeFixturePdf(source, document);
    // Extracts page 1's images as JPEG with pdfimages -j under a fixed root, reads the first file
    // and deletes it, so a later call cannot read a stale one.
    const auto firstJpeg = [&](const QString& pdf, const QString& password = {}) {
        const QString root = dir.filePath("extracted");
        QStringList arguments{"-j", "-f", "1", "-l", "1"};
        if (!password.isEmpty())
            arguments << "-upw" << password;
        EXPECT_EQ(runProgram("pdfimages", arguments << pdf << root), 0) << pdf.toStdString();
        const QByteArray bytes = readFile(root + "-000.jpg");
        QFile::remove(root + "-000.jpg");
        return bytes;
    };
    const QByteArray photo = firstJpeg(source);
    // JPEG data begins with FF D8, so the photo is stored as JPEG, and that stored form is what
    // the later comparisons check.
    ASSERT_TRUE(photo.startsWith("\xFF\xD8"));
    FileInfo info;
    info.url = QUrl::fromLocalFile(source);
    // merge takes FileInfo records, and this one carries the size as well as the URL.
    info.size = QFileInfo(source).size();
    WorkBench turn;
    EXPECT_EQ(firstJpeg(PDFEngine::rotate(source, std::nullopt, 90, turn.work(source)).toLocalFile()), photo);
    WorkBench merge;
    // Merging the source with itself still puts the same photo first.
    EXPECT_EQ(firstJpeg(PDFEngine::merge({info, info}, std::nullopt, merge.work(source)).toLocalFile()), photo);
    WorkBench extract;
    EXPECT_EQ(firstJpeg(PDFEngine::reorder(source, std::nullopt, {0}, true, extract.work(source)).toLocalFile()), photo);
    WorkBench split;
    const QString parts = PDFEngine::split(source, std::nullopt, std::nullopt, split.work(source)).toLocalFile();
    EXPECT_EQ(firstJpeg(QDir(parts).filePath(QStringLiteral("photo (page 1).pdf"))), photo);
    WorkBench protect;
    const QString locked = PDFEngine::protect(source, QStringLiteral("pw"), protect.work(source)).toLocalFile();
    // The protected copy gives the same bytes once pdfimages receives the password.
    EXPECT_EQ(firstJpeg(locked, QStringLiteral("pw")), photo);
    WorkBench unlock;
    EXPECT_EQ(firstJpeg(PDFEngine::unlock(locked, QStringLiteral("pw"), unlock.work(locked)).toLocalFile()), photo);
}
