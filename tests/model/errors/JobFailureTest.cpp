/*
 * Checks how jobFailure turns a thrown exception into a JobFailure, a pair of a short message for
 * the user and a longer details text. Every case throws a concrete error through failureOf, so the
 * exception_ptr path is the one under test. Engine errors keep their own words. FFmpeg logs and
 * file error codes are mapped to fixed sentences, and the details keep the whole text with its
 * domain and code. The table rows pin which sentence wins when one log names several causes at
 * once.
 */
#include "model/errors/EngineError.h"
#include "model/errors/FFmpegError.h"
#include "model/errors/JobFailure.h"
#include "model/errors/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

using namespace qv;

namespace {

// Wraps the error in an exception_ptr so jobFailure sees it as it would a caught exception, and
// has to find the concrete type itself.
template <typename E>
JobFailure failureOf(const E& error)
{
    return jobFailure(std::make_exception_ptr(error));
}

} // namespace

TEST(JobFailure, EngineAndFFmpegErrors)
{
    // With no details given, the engine's message is used as the details too.
    EXPECT_EQ(failureOf(EngineError(QStringLiteral("Bad page"))),
              (JobFailure{QStringLiteral("Bad page"), QStringLiteral("Bad page")}));
    // A second argument becomes the details unchanged, while the message stays the engine's own
    // words.
    EXPECT_EQ(failureOf(EngineError(QStringLiteral("Bad page"), QStringLiteral("trace"))),
              (JobFailure{QStringLiteral("Bad page"), QStringLiteral("trace")}));

    // The mixed case in "No Space Left" shows that the log match ignores case, since the table row
    // below uses all lower case.
    const FFmpegError ffmpeg(1, QStringLiteral("out.mp4: No Space Left on device"));
    EXPECT_EQ(failureOf(ffmpeg).message, QStringLiteral("Not enough disk space"));
    // The details keep the raw FFmpeg log, so the sentence replaces only the message.
    EXPECT_EQ(failureOf(ffmpeg).details, ffmpeg.log());
    // The error's own description gives the same sentence, so both paths read the log in the same
    // way.
    EXPECT_EQ(ffmpeg.localizedDescription(), QStringLiteral("Not enough disk space"));
}

TEST(JobFailure, FFmpegLogSentences)
{
    // Each row pairs a log with the sentence expected for it. Multi-line rows set the precedence.
    // A sample-rate complaint from an audio library outranks the generic encoder-open line. A
    // "without any data written" or "Output file is empty" line outranks both the encoder and the
    // damaged-input sentences. The AVParser fatal error outranks "Operation not permitted".
    // Unrecognised text and an empty log both fall back to "Conversion failed".
    const struct {
        const char* log;
        const char* sentence;
    } rows[] = {
        {"write failed: no space left on device", "Not enough disk space"},
        {"out.mp4: Permission denied", "Quorvenda isn't allowed to save there"},
        {"Operation not permitted", "Quorvenda isn't allowed to save there"},
        {"Decoder (codec none) not found for input stream", "This file uses a codec that can't be converted"},
        {"decoder: unknown codec id", "This file uses a codec that can't be converted"},
        {"Unsupported codec with id 0", "This file uses a codec that can't be converted"},
        {"x.mov: Invalid data found when processing input", "This file is damaged or not in a supported format"},
        {"moov atom not found", "This file is damaged or not in a supported format"},
        {"Could not find codec parameters for stream 0", "This file is damaged or not in a supported format"},
        {"Output file does not contain any stream", "This file has no usable audio or video"},
        {"Stream map '0:a' matches no streams.", "This file has no usable audio or video"},
        {"Error encoding frame", "The video encoder couldn't handle this file"},
        {"Error while opening encoder for output stream #0:0 - maybe incorrect parameters", "The video encoder couldn't handle this file"},
        {"[libopus @ 0x55c28a1b8c00] Specified sample rate 44100 is not supported\nError initializing output stream 0:0 -- "
         "Error while opening encoder for output stream #0:0 - maybe incorrect parameters",
         "The audio encoder couldn't handle this file"},
        {"[aac @ 0x1] Input buffer exhausted\n[libx264 @ 0x2] width not divisible by 2\n"
         "Error while opening encoder for output stream #0:0 - maybe incorrect parameters",
         "The video encoder couldn't handle this file"},
        {"Finishing stream 0:0 without any data written to it.\n[libx264 @ 0x2] width not divisible by 2 (0x0)\n"
         "Error while opening encoder for output stream #0:0 - maybe incorrect parameters",
         "This file has no frames to convert"},
        {"Error while decoding stream #0:0: Invalid data found when processing input\n"
         "Output file is empty, nothing was encoded (check -ss / -t / -frames parameters if used)",
         "This file has no frames to convert"},
        {"Could not write header for output file", "This combination of codec and format isn't supported"},
        {"codec not currently supported in container", "This combination of codec and format isn't supported"},
        {"[mov @ 0x1] fatal error, input is not a single packet, implement a AVParser for it\n"
         "av_interleaved_write_frame(): Operation not permitted",
         "This combination of codec and format isn't supported"},
        {"decoder busy", "Conversion failed"},
        {"", "Conversion failed"},
    };
    // The log is streamed after a failed expectation so the failing row can be told apart.
    for (const auto& row : rows)
        EXPECT_EQ(ffmpegLogMessage(QString::fromUtf8(row.log)), QString::fromUtf8(row.sentence))
            << row.log;
}

// Checks that errno values with a sentence of their own get it, and that the details always name
// the POSIX domain and the code.
TEST(JobFailure, FileErrorsUseTheirSentences)
{
    const struct {
        int code;
        const char* sentence;
    } rows[] = {
        {EPERM, "Quorvenda isn't allowed to save there"},
        {EACCES, "Quorvenda isn't allowed to save there"},
        {ENOENT, "The file is no longer there"},
        {ENOSPC, "Not enough disk space"},
        {EROFS, "The destination is read-only"},
    };
    for (const auto& row : rows) {
        // SystemError::fromErrno builds a POSIX-domain error, which is the only domain whose codes
        // are read as file errors.
        const JobFailure failure = failureOf(SystemError::fromErrno(row.code));
        EXPECT_EQ(failure.message, QString::fromUtf8(row.sentence)) << row.code;
        // The details begin "POSIX <code>: ", for example "POSIX 28: " when the code is 28,
        // followed by the description.
        EXPECT_TRUE(failure.details.startsWith(QStringLiteral("POSIX %1: ").arg(row.code)));
    }
    // posixErrorMessage returns an empty optional both for a code without its own sentence, such
    // as EIO, and for no code at all.
    EXPECT_FALSE(posixErrorMessage(EIO));
    EXPECT_FALSE(posixErrorMessage(std::nullopt));
    // No sentence of its own: the system's description.
    EXPECT_EQ(failureOf(SystemError::fromErrno(EIO)).message, QStringLiteral("Input/output error"));
}

// Checks that a non-POSIX domain's number is never matched against errno values, and that a nested
// POSIX error is looked through.
TEST(JobFailure, LibraryCodesAreNotReadAsFileErrors)
{
    // A library's code 28 is not "no space left".
    const SystemError library(QStringLiteral("libarchive"), 28, QStringLiteral("Truncated input"));
    // Outside the POSIX domain the error's own description becomes the message.
    EXPECT_EQ(failureOf(library).message, QStringLiteral("Truncated input"));
    // The details read "<domain> <code>: <description>".
    EXPECT_EQ(failureOf(library).details, QStringLiteral("libarchive 28: Truncated input"));

    // A file error underneath decides, whatever the outer code.
    const auto full = std::make_shared<SystemError>(SystemError::fromErrno(ENOSPC));
    // The outer MuPDF error carries the nested ENOSPC error as its cause.
    const SystemError wrapped(QStringLiteral("MuPDF"), 2, QStringLiteral("cannot save"), full);
    const JobFailure failure = failureOf(wrapped);
    // The nested POSIX code 28 gives the disk-space sentence, although the outer code is 2 and the
    // outer text is different.
    EXPECT_EQ(failure.message, QStringLiteral("Not enough disk space"));
    // Details chain the outer line and then an "Underlying:" line for the nested error.
    EXPECT_EQ(failure.details,
              QStringLiteral("MuPDF 2: cannot save\nUnderlying: POSIX 28 ") + full->localizedDescription());

    // A nested error from a non-POSIX domain gives no sentence, so the outer description stays the
    // message.
    const auto other = std::make_shared<SystemError>(QStringLiteral("zlib"), 3, QStringLiteral("bad"));
    EXPECT_EQ(failureOf(SystemError(QStringLiteral("Qt"), 2, QStringLiteral("Own words"), other)).message,
              QStringLiteral("Own words"));
}

// Checks the length cap on messages taken from a system error's description.
TEST(JobFailure, LongDescriptionsAreCut)
{
    const QString ninety(90, QLatin1Char('a'));
    // Exactly 90 characters pass through unchanged, so 90 is the largest length that is kept
    // whole.
    EXPECT_EQ(failureOf(SystemError(QStringLiteral("X"), 1, ninety)).message, ninety);

    const QString ninetyOne(91, QLatin1Char('b'));
    const QString cut = failureOf(SystemError(QStringLiteral("X"), 1, ninetyOne)).message;
    // At 91 characters the message becomes the first 87 characters plus one ellipsis character, 88
    // in all.
    EXPECT_EQ(cut, QString(87, QLatin1Char('b')) + QChar(0x2026));
    // The details keep the whole text.
    EXPECT_TRUE(failureOf(SystemError(QStringLiteral("X"), 1, ninetyOne)).details.endsWith(ninetyOne));

    // Engine messages are never cut.
    EXPECT_EQ(failureOf(EngineError(ninetyOne)).message, ninetyOne);

    // A std::exception outside the project's own error types gives its what() text as the message.
    EXPECT_EQ(failureOf(std::runtime_error("boom")).message, QStringLiteral("boom"));
}

// Checks that consecutive identical lines in the details are folded into one line with a count.
TEST(JobFailure, DetailsSayARepeatedLineOnce)
{
    // One distinct line, then 20 copies of one line, then a different last line.
    QStringList lines{QStringLiteral("VipsForeignLoad: \"a.png\" is not a known file format")};
    for (int i = 0; i < 20; ++i)
        lines.append(QStringLiteral("unable to open for read"));
    lines.append(QStringLiteral("last"));
    const JobFailure failure = failureOf(EngineError(QStringLiteral("Bad picture"), lines.join(QLatin1Char('\n'))));
    EXPECT_EQ(failure.message, QStringLiteral("Bad picture"));
    // The 20 copies become one line ending "(20 times)", and the lines before and after are kept
    // in place.
    EXPECT_EQ(failure.details, QStringLiteral("VipsForeignLoad: \"a.png\" is not a known file format\n"
                                              "unable to open for read (20 times)\nlast"));
    // Logs without repeats stay as they are.
    EXPECT_EQ(failureOf(EngineError(QStringLiteral("x"), QStringLiteral("a\n\nb\n\nc"))).details,
              QStringLiteral("a\n\nb\n\nc"));
}

// Checks that an engine error whose details report a full disk or an exceeded quota gets the
// disk-space sentence instead of its own message.
TEST(JobFailure, AWriteThatFoundNoRoomSaysSo)
{
    const JobFailure full = failureOf(EngineError(QStringLiteral("Couldn't write the PNG file"),
                                                  QStringLiteral("pngsave: write failed: No space left on device")));
    EXPECT_EQ(full.message, QStringLiteral("Not enough disk space"));
    // Only the message is replaced; the details stay the engine's text.
    EXPECT_EQ(full.details, QStringLiteral("pngsave: write failed: No space left on device"));
    EXPECT_EQ(failureOf(EngineError(QStringLiteral("Couldn't write the PNG file"), QStringLiteral("Disk quota exceeded"))).message,
              QStringLiteral("Not enough disk space"));
    // Other write failures, such as an I/O error, keep the engine's message.
    EXPECT_EQ(failureOf(EngineError(QStringLiteral("Couldn't write the PNG file"), QStringLiteral("Input/output error"))).message,
              QStringLiteral("Couldn't write the PNG file"));
}
