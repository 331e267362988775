/*
 * Unpacks an MHTML web archive, a MIME message, into a folder so that the page's relative links
 * find their pictures and styles. partsOf splits the message at its multipart boundary and reads
 * each part's headers. unpack writes the first HTML part as page.html, converted to UTF-8 with its
 * meta charset rewritten to match, then writes each other part that has a Content-Location to the
 * same relative path below the folder. Part bodies are decoded from base64 or quoted-printable
 * before writing.
 */
#include "documents/readers/MhtmlArchive.h"

#include "model/errors/EngineError.h"
#include "model/errors/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>

#include <cerrno>

namespace qv {

namespace {

const QString damaged = QStringLiteral("This document is damaged or not in a supported format");

struct Part {
    // Holds one MIME part: its headers and its body, still transfer-encoded.
    QHash<QByteArray, QByteArray> headers; // names in lower case, folded lines joined
    QByteArray body;
};

// The headers up to the first empty line, and where the body starts.
QHash<QByteArray, QByteArray> readHeaders(const QByteArray& bytes, qsizetype& at)
{
    // Lines end at LF with a trailing CR dropped. A line starting with a space or tab continues
    // the last header, joined by one space. Lines without a colon, or starting with one, are
    // ignored, and a repeated header keeps its last value. On return, at points past the empty
    // line, or past the end.
    QHash<QByteArray, QByteArray> headers;
    QByteArray last;
    while (at < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', at);
        if (end < 0)
            end = bytes.size();
        QByteArray line = bytes.mid(at, end - at);
        at = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            break;
        if ((line.startsWith(' ') || line.startsWith('\t')) && !last.isEmpty()) {
            headers[last] += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        last = line.left(colon).trimmed().toLower();
        headers[last] = line.mid(colon + 1).trimmed();
    }
    return headers;
}

// A parameter of a header's value (boundary, charset), quoted or not.
QByteArray parameter(const QByteArray& value, const char* name)
{
    // For `boundary="--=_x"` this gives "--=_x"; an unquoted value stops at ";" or whitespace. A
    // quoted empty value gives an empty result. The name goes into the pattern as it is, so only
    // plain names work.
    const QRegularExpression pattern(QStringLiteral("(?:^|;)\\s*%1\\s*=\\s*(\"([^\"]*)\"|[^;\\s]+)").arg(QLatin1String(name)),
                                     QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(value));
    if (!match.hasMatch())
        return {};
    return (match.capturedLength(2) > 0 || match.captured(1).startsWith(QLatin1Char('"')) ? match.captured(2)
                                                                                         : match.captured(1))
        .toLatin1();
}

QByteArray mediaType(const Part& part)
{
    // A missing Content-Type counts as text/plain. Parameters are cut and the rest lowered:
    // "Text/HTML; charset=x" gives "text/html".
    const QByteArray type = part.headers.value("content-type", "text/plain");
    return type.left(type.indexOf(';') < 0 ? type.size() : type.indexOf(';')).trimmed().toLower();
}

QByteArray quotedPrintable(const QByteArray& body)
{
    QByteArray out;
    out.reserve(body.size());
    for (qsizetype i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c != '=') {
            out += c;
            continue;
        }
        // A soft line break joins the lines; a pair of hex digits is a byte.
        if (i + 1 < body.size() && body[i + 1] == '\n') {
            i += 1;
        } else if (i + 2 < body.size() && body[i + 1] == '\r' && body[i + 2] == '\n') {
            i += 2;
        } else if (i + 2 < body.size() && std::isxdigit(uchar(body[i + 1])) && std::isxdigit(uchar(body[i + 2]))) {
            out += char(QByteArray::fromHex(body.mid(i + 1, 2)).at(0));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray decoded(const Part& part)
{
    const QByteArray encoding = part.headers.value("content-transfer-encoding").trimmed().toLower();
    // Any other encoding (7bit, 8bit, binary or none) is taken as raw bytes.
    if (encoding == "base64")
        return QByteArray::fromBase64(part.body);
    if (encoding == "quoted-printable")
        return quotedPrintable(part.body);
    return part.body;
}

QList<Part> partsOf(const QByteArray& bytes)
{
    qsizetype at = 0;
    Part top;
    top.headers = readHeaders(bytes, at);
    const QByteArray boundary = parameter(top.headers.value("content-type"), "boundary");
    // A message that is not multipart, or has no boundary, is a single part: the whole body after
    // its headers.
    if (!mediaType(top).startsWith("multipart/") || boundary.isEmpty()) {
        top.body = bytes.mid(at);
        return {top};
    }
    QList<Part> parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype next = bytes.indexOf(delimiter, at);
    // Parts are many only in a hostile message: a page with its pictures has tens.
    while (next >= 0 && parts.size() < 10000) {
        qsizetype start = next + delimiter.size();
        if (bytes.mid(start, 2) == "--")
            break;
        start = bytes.indexOf('\n', start);
        if (start < 0)
            break;
        ++start;
        next = bytes.indexOf(delimiter, start);
        const qsizetype end = next < 0 ? bytes.size() : next;
        Part part;
        qsizetype body = start;
        // Reading headers only from bytes.left(end) stops a part with no empty line from taking
        // the next part's bytes as headers.
        part.headers = readHeaders(bytes.left(end), body);
        part.body = bytes.mid(body, end - body);
        // The line break before the delimiter belongs to it.
        if (part.body.endsWith('\n'))
            part.body.chop(1);
        if (part.body.endsWith('\r'))
            part.body.chop(1);
        parts.append(std::move(part));
    }
    return parts;
}

// The part's path below the page's folder, each step a plain name; empty when it lies elsewhere.
QString pathBelow(const QByteArray& location, const QString& pageFolder)
{
    // The host is never compared, only the path. With pageFolder "/docs", "/docs/img/a.png" gives
    // "img/a.png" and "/other/a.png" gives nothing. Backslashes count as slashes. Empty, ".", ".."
    // or over-long steps, or more than 8 steps, give nothing. With an empty pageFolder, a leading
    // slash makes an empty first step and is refused.
    const QUrl url(QString::fromUtf8(location));
    QString path = url.isRelative() ? QUrl::fromPercentEncoding(location) : url.path();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!pageFolder.isEmpty()) {
        if (!path.startsWith(pageFolder + QLatin1Char('/')))
            return {};
        path = path.mid(pageFolder.size() + 1);
    }
    const QStringList steps = path.split(QLatin1Char('/'));
    for (const QString& step : steps) {
        if (step.isEmpty() || step == QLatin1String(".") || step == QLatin1String("..") || step.size() > 200)
            return {};
    }
    return steps.size() <= 8 ? steps.join(QLatin1Char('/')) : QString();
}

void write(const QString& path, const QByteArray& bytes)
{
    // QSaveFile replaces the path only on commit, so a failed write leaves no partial file. EIO is
    // reported when errno holds no code.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        throw SystemError::fromErrno(errno ? errno : EIO, path);
}

} // namespace

QString MhtmlArchive::unpack(const QString& path, const QString& folder)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SystemError::fromErrno(errno ? errno : EIO, path);
    const QList<Part> parts = partsOf(file.readAll());
    // The first HTML or XHTML part is the page; every other part is a resource.
    const auto page = std::find_if(parts.begin(), parts.end(), [](const Part& part) {
        return mediaType(part) == "text/html" || mediaType(part) == "application/xhtml+xml";
    });
    if (page == parts.end())
        throw EngineError(damaged, QStringLiteral("The web archive holds no page"));

    // The page as UTF-8, its own declaration saying so: its part's charset was the one to read it by.
    const QByteArray charset = parameter(page->headers.value("content-type"), "charset");
    // A charset QStringDecoder does not know falls back to UTF-8.
    QStringDecoder decoder(charset.isEmpty() ? "UTF-8" : charset.constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    QString html = decoder.decode(decoded(*page));
    static const QRegularExpression declared(QStringLiteral("(<meta[^>]*charset\\s*=\\s*[\"']?)[A-Za-z0-9_.:-]+"),
                                             QRegularExpression::CaseInsensitiveOption);
    // The page is written as UTF-8, so each meta charset is rewritten to match. `<meta
    // charset="windows-1252">` becomes `<meta charset="utf-8">`, and the same holds for a charset
    // inside an http-equiv content value.
    html.replace(declared, QStringLiteral("\\1utf-8"));

    const QString location = QString::fromUtf8(page->headers.value("content-location"));
    const QUrl pageUrl(location);
    QString pageFolder = pageUrl.isRelative() ? location : pageUrl.path();
    pageFolder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // This keeps everything before the last slash. With no slash, pageFolder is empty and
    // resources are placed by their own paths.
    pageFolder = pageFolder.left(std::max<qsizetype>(0, pageFolder.lastIndexOf(QLatin1Char('/'))));

    const QDir into(folder);
    const QString pagePath = into.filePath(QStringLiteral("page.html"));
    write(pagePath, html.toUtf8());
    for (const Part& part : parts) {
        if (&part == &*page || !part.headers.contains("content-location"))
            continue;
        const QString below = pathBelow(part.headers.value("content-location"), pageFolder);
        // A resource named page.html, or one whose path was already written by an earlier part, is
        // skipped, so the first of two parts with the same path wins.
        if (below.isEmpty() || below == QLatin1String("page.html") || QFileInfo::exists(into.filePath(below)))
            continue;
        if (!into.mkpath(QFileInfo(below).path()))
            throw SystemError::fromErrno(errno ? errno : EIO, into.filePath(below));
        write(into.filePath(below), decoded(part));
    }
    return pagePath;
}

} // namespace qv
