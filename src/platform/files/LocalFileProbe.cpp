/*
 * Answers questions about a local path mostly from its metadata. status uses lstat and one shared
 * MIME database, and whatever needs a file's bytes goes to the optional callbacks in
 * ContentProbes. Each content question first checks with stat that the path is a regular file, and
 * gives nothing when its callback is unset. So a probe built with no callbacks still reports
 * status and real paths.
 */
#include "platform/files/LocalFileProbe.h"

#include "platform/files/InputFile.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <sys/stat.h>

namespace qv {

namespace {

// Document bundles are directories that the user sees as one file.
bool hasPackageExtension(const QString& path)
{
    // Lowercased, so "Report.RTFD" matches as well as "report.rtfd".
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("rtfd") || suffix == QLatin1String("pages")
        || suffix == QLatin1String("key") || suffix == QLatin1String("numbers");
}

bool isRegularFile(const QString& path)
{
    struct stat st {};
    // stat follows links, so a link to a regular file counts as regular; any failure, such as a
    // missing path, gives false.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

LocalFileProbe::LocalFileProbe(ContentProbes contentProbes)
    : m_contentProbes(std::move(contentProbes))
{
}

std::optional<ItemStatus> LocalFileProbe::status(const QString& path) const
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat, so a link is reported as itself rather than its target; any failure gives nothing.
    if (::lstat(native.constData(), &st) != 0)
        return std::nullopt;

    ItemStatus result;
    // A link returns with only isSymbolicLink set: no size, type or package flag.
    if (S_ISLNK(st.st_mode)) {
        result.isSymbolicLink = true;
        return result;
    }
    result.isDirectory = S_ISDIR(st.st_mode);
    result.isPackage = result.isDirectory && hasPackageExtension(path);
    if (!result.isDirectory)
        result.size = static_cast<qint64>(st.st_size);
    // A type InputFile gives for this mode wins, and neither the name nor the bytes are consulted.
    if (const auto special = InputFile::specialFileType(st.st_mode)) {
        result.contentType = special;
        return result;
    }

    static const QMimeDatabase db;
    QMimeType mime;
    if (result.isDirectory) {
        mime = db.mimeTypeForName(QStringLiteral("inode/directory"));
    } else {
        // The name decides when it names one type; else the bytes do, read elsewhere.
        const QList<QMimeType> named = db.mimeTypesForFileName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
        // With one match the name decides; with none or several, a regular file's bytes are asked.
        // If they give nothing, the first named type is used, or application/octet-stream when
        // none matched. For example, "data.xyz" matching nothing, with no callback, becomes
        // application/octet-stream.
        if (named.size() == 1)
            mime = named.first();
        else if (S_ISREG(st.st_mode) && m_contentProbes.contentType)
            if (const std::optional<QString> read = m_contentProbes.contentType(path))
                mime = db.mimeTypeForName(*read);
        if (!mime.isValid())
            mime = named.isEmpty() ? db.mimeTypeForName(QStringLiteral("application/octet-stream")) : named.first();
    }
    if (mime.isValid())
        result.contentType = mime.name();
    // MPEG audio of layer I or II under a name the MIME database lacks: frames of layer I have no
    // magic it knows, so their bytes read as unknown data, or as text.
    if (!result.isDirectory && (!mime.isValid() || mime.name() == QLatin1String("application/octet-stream")
                                || mime.inherits(QStringLiteral("text/plain")))) {
        // This also overrides a text type the content probe reported: "song.MP1" read as
        // text/plain becomes audio/mpeg.
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix == QLatin1String("mp1") || suffix == QLatin1String("mpa"))
            result.contentType = QStringLiteral("audio/mpeg");
    }
    return result;
}

std::optional<QString> LocalFileProbe::realPath(const QString& path) const
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath resolves links and is empty when the path does not exist.
    if (canonical.isEmpty())
        return std::nullopt;
    return canonical;
}

std::optional<bool> LocalFileProbe::pdfNeedsPassword(const QString& path) const
{
    // The stat check comes before the callback, so a folder, a missing path or a device is never
    // handed to a reader.
    if (!m_contentProbes.pdfNeedsPassword || !isRegularFile(path))
        return std::nullopt;
    return m_contentProbes.pdfNeedsPassword(path);
}

std::optional<int> LocalFileProbe::imageFrameCount(const QString& path) const
{
    if (!m_contentProbes.imageFrameCount || !isRegularFile(path))
        return std::nullopt;
    return m_contentProbes.imageFrameCount(path);
}

std::optional<MediaStreams> LocalFileProbe::mediaStreams(const QString& path) const
{
    if (!m_contentProbes.mediaStreams || !isRegularFile(path))
        return std::nullopt;
    return m_contentProbes.mediaStreams(path);
}

void LocalFileProbe::lookAhead(const FilesAhead& files) const
{
    if (!m_contentProbes.lookAhead)
        return;
    // Keeps the paths in order, dropping any that is not a regular file now.
    const auto regular = [](const QStringList& paths) {
        QStringList kept;
        for (const QString& path : paths)
            if (isRegularFile(path))
                kept.append(path);
        return kept;
    };
    // Positional initialisation: the order pdfs, animations, media, unnamed must match
    // FilesAhead's members.
    m_contentProbes.lookAhead(
        {regular(files.pdfs), regular(files.animations), regular(files.media), regular(files.unnamed)});
}

} // namespace qv
