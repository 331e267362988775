#include "engines/image/metadata/PngChunks.h"

#include "model/errors/EngineError.h"
#include "model/errors/SystemError.h"

#include <QFile>
#include <QList>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <unistd.h>

namespace qv {

namespace {

const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);

void appendBe32(QByteArray& out, quint32 value)
{
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

quint32 be32(const QByteArray& bytes, qsizetype at)
{
    const auto* u = reinterpret_cast<const uchar*>(bytes.constData() + at);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | u[3];
}

[[noreturn]] void failed(const QString& path, const QString& why)
{
    throw EngineError(QStringLiteral("Couldn't write the PNG file"), path + QStringLiteral(": ") + why);
}

// Qt 6.4 reports a full disk as a short count: every byte is counted.
void writeAll(QSaveFile& file, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            if (file.error() == QFileDevice::NoError)
                throw SystemError::fromErrno(EIO, QStringLiteral("Cannot write ") + file.fileName());
            throw SystemError(QStringLiteral("QFileDevice"), int(file.error()),
                              QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
        }
        done += written;
    }
}

QByteArray readExactly(QFile& file, qint64 size, const QString& path)
{
    const QByteArray bytes = file.read(size);
    if (bytes.size() != size)
        failed(path, file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("cut short"));
    return bytes;
}

} // namespace

quint32 PngChunks::checksum(const QByteArray& typeAndData)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : typeAndData)
        c = table[(c ^ uchar(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray PngChunks::profileText(const QByteArray& resource)
{
    QByteArray text("\niptc\n");
    text.append(QByteArray::number(resource.size()).rightJustified(8, ' ')).append('\n');
    const QByteArray hex = resource.toHex();
    for (qsizetype at = 0; at < hex.size(); at += 72)
        text.append(hex.mid(at, 72)).append('\n');
    return text;
}

QByteArray PngChunks::profileBytes(const QByteArray& text)
{
    // "\n" name "\n" length "\n" hexadecimal digits over any number of lines.
    const qsizetype nameEnd = text.indexOf('\n', text.startsWith('\n') ? 1 : 0);
    const qsizetype lengthEnd = nameEnd < 0 ? -1 : text.indexOf('\n', nameEnd + 1);
    if (lengthEnd < 0)
        return {};
    bool ok = false;
    const qsizetype length = text.mid(nameEnd + 1, lengthEnd - nameEnd - 1).trimmed().toLongLong(&ok);
    if (!ok || length <= 0 || length > text.size() / 2)
        return {};
    const QByteArray bytes = QByteArray::fromHex(text.mid(lengthEnd + 1));
    return bytes.size() == length ? bytes : QByteArray();
}

QByteArray PngChunks::iptcChunk(const QByteArray& resource)
{
    if (resource.isEmpty())
        return {};
    // qCompress puts four length bytes before the zlib stream.
    const QByteArray body = QByteArray("zTXtRaw profile type iptc") + '\0' + '\0'
        + qCompress(profileText(resource), 9).mid(4);
    QByteArray chunk;
    appendBe32(chunk, quint32(body.size() - 4));
    chunk.append(body);
    appendBe32(chunk, checksum(body));
    return chunk;
}

void PngChunks::tidy(const QString& path, const QByteArray& afterHeader)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        failed(path, source.errorString());
    if (readExactly(source, 8, path) != pngSignature)
        failed(path, QStringLiteral("not a PNG file"));
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        failed(path, out.errorString());
    try {
        writeAll(out, pngSignature);
        bool first = true;
        bool exifSeen = false;
        bool ended = false;
        while (!ended) {
            const QByteArray head = readExactly(source, 8, path);
            const quint32 length = be32(head, 0);
            if (length > 0x7FFFFFFFu)
                failed(path, QStringLiteral("chunk too long"));
            const QByteArray type = head.mid(4, 4);
            ended = type == "IEND";
            const bool dropped = type == "eXIf" && exifSeen;
            exifSeen = exifSeen || type == "eXIf";
            if (!dropped)
                writeAll(out, head);
            // The data and the checksum, in blocks.
            for (qint64 left = qint64(length) + 4; left > 0;) {
                const QByteArray block = readExactly(source, std::min<qint64>(left, qint64(1) << 20), path);
                left -= block.size();
                if (!dropped)
                    writeAll(out, block);
            }
            if (first) {
                if (type != "IHDR")
                    failed(path, QStringLiteral("no header chunk"));
                writeAll(out, afterHeader);
                first = false;
            }
        }
        if (!out.flush())
            failed(path, out.errorString());
        if (::fsync(out.handle()) != 0 && errno != EINVAL && errno != ENOTSUP)
            throw SystemError::fromErrno(errno, QStringLiteral("Cannot write ") + path);
    } catch (...) {
        out.cancelWriting();
        throw;
    }
    if (!out.commit())
        failed(path, out.errorString());
}

} // namespace qv
