#include "engines/image/metadata/PngChunks.h"

#include "model/errors/EngineError.h"
#include "model/errors/SystemError.h"

#include <QFile>
#include <QList>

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
void writeAt(QFile& file, qint64 at, const QByteArray& bytes)
{
    if (!file.seek(at))
        failed(file.fileName(), file.errorString());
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

QByteArray readAt(QFile& file, qint64 at, qint64 size)
{
    if (!file.seek(at))
        failed(file.fileName(), file.errorString());
    const QByteArray bytes = file.read(size);
    if (bytes.size() != size)
        failed(file.fileName(), file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("cut short"));
    return bytes;
}

constexpr qint64 block = qint64(1) << 20;

// Copies size bytes from one place of the file to another, in blocks taken in the order that
// never overwrites what is still to be read.
void move(QFile& file, qint64 from, qint64 to, qint64 size)
{
    if (from == to || size <= 0)
        return;
    if (to < from) {
        for (qint64 done = 0; done < size;) {
            const qint64 length = std::min(block, size - done);
            writeAt(file, to + done, readAt(file, from + done, length));
            done += length;
        }
        return;
    }
    for (qint64 left = size; left > 0;) {
        const qint64 length = std::min(block, left);
        left -= length;
        writeAt(file, to + left, readAt(file, from + left, length));
    }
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
    // In place, so that a full disk needs room for the added chunk alone, not a second copy.
    // The file is a result not yet delivered: a failure leaves it for the caller to remove.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        failed(path, file.errorString());
    const qint64 size = file.size();
    if (size < 8 + 25 || readAt(file, 0, 8) != pngSignature)
        failed(path, QStringLiteral("not a PNG file"));
    struct Chunk {
        qint64 at;
        qint64 length; // with its length, type and checksum
        QByteArray type;
    };
    QList<Chunk> chunks;
    for (qint64 at = 8; at < size;) {
        const QByteArray head = readAt(file, at, 8);
        const qint64 length = qint64(be32(head, 0)) + 12;
        if (length > 12 + 0x7FFFFFFFll || at + length > size)
            failed(path, QStringLiteral("chunk past the end"));
        chunks.append({at, length, head.mid(4, 4)});
        at += length;
        if (chunks.last().type == "IEND")
            break;
    }
    if (chunks.isEmpty() || chunks.first().type != "IHDR" || chunks.last().type != "IEND")
        failed(path, QStringLiteral("no header or end chunk"));
    // Every EXIF chunk but the first goes: later chunks move down over it.
    qint64 end = 8;
    bool exifSeen = false;
    for (const Chunk& chunk : chunks) {
        if (chunk.type == "eXIf" && exifSeen)
            continue;
        exifSeen = exifSeen || chunk.type == "eXIf";
        move(file, chunk.at, end, chunk.length);
        end += chunk.length;
    }
    if (end != size && !file.resize(end))
        failed(path, file.errorString());
    // The new chunks after the header: what follows moves up by their length.
    const qint64 afterIhdr = 8 + chunks.first().length;
    if (!afterHeader.isEmpty()) {
        move(file, afterIhdr, afterIhdr + afterHeader.size(), end - afterIhdr);
        writeAt(file, afterIhdr, afterHeader);
    }
    if (!file.flush())
        failed(path, file.errorString());
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != ENOTSUP)
        throw SystemError::fromErrno(errno, QStringLiteral("Cannot write ") + path);
}

} // namespace qv
