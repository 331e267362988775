/*
 * Rewrites every numOctaves attribute whose value is not a number at or below
 * SvgNoiseBound::octaveLimit so that it reads the limit. bounded first checks for gzip; a gzipped
 * drawing is unpacked in full by gunzip under a size cap. boundOctaves then edits the text in
 * place with a plain byte scan rather than an XML parse. When nothing changes, the input bytes
 * come back as given, so only an edited drawing costs a copy.
 */
#include "engines/image/foreign/SvgNoiseBound.h"

#include <zlib.h>

#include <vector>

namespace qv {

namespace {

bool isGzip(const QByteArray& bytes)
{
    // These are the two gzip magic bytes; anything shorter or different is treated as plain SVG
    // text.
    return bytes.size() >= 2 && uchar(bytes[0]) == 0x1f && uchar(bytes[1]) == 0x8b;
}

// Every member of a gzip stream, unpacked. Empty with *tooLarge past largest; empty when it
// does not unpack whole (librsvg then reads what it can, as before).
QByteArray gunzip(const QByteArray& packed, qint64 largest, bool* tooLarge)
{
    z_stream stream{};
    // 16 + MAX_WBITS makes zlib expect a gzip header and trailer rather than a raw zlib stream.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return {};
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    stream.avail_in = uInt(packed.size());
    // Output passes through a 64 KiB chunk, so the size check below runs after at most 64 KiB more
    // output on each turn.
    std::vector<char> chunk(1 << 16);
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = uInt(chunk.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        // Any error empties the result, including Z_BUF_ERROR when a cut-off stream runs out of
        // input, so the caller falls back to the packed bytes.
        if (status != Z_OK && status != Z_STREAM_END) {
            out.clear();
            break;
        }
        out.append(chunk.data(), qsizetype(chunk.size() - stream.avail_out));
        // With largest at 100, the first full chunk of 65536 bytes already trips this check and
        // the loop stops.
        if (out.size() > largest) {
            *tooLarge = true;
            out.clear();
            break;
        }
        // Members can follow one another; after one ends with input left, the stream is reset to
        // read the next member.
        if (status == Z_STREAM_END) {
            if (stream.avail_in == 0)
                break;
            if (inflateReset(&stream) != Z_OK) {
                out.clear();
                break;
            }
        }
    }
    inflateEnd(&stream);
    return out;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// True when the value needs no bound: a number no greater than the limit.
bool withinLimit(const QByteArray& value)
{
    bool ok = false;
    const double octaves = value.trimmed().toDouble(&ok);
    return ok && octaves <= SvgNoiseBound::octaveLimit;
}

// The text with its numOctaves bounded; true when anything changed.
bool boundOctaves(QByteArray& text)
{
    static const QByteArray name("numOctaves");
    bool changed = false;
    qsizetype from = 0;
    while ((from = text.indexOf(name, from)) >= 0) {
        qsizetype at = from + name.size();
        // from moves past the name first, so each continue resumes after this occurrence instead
        // of finding it again.
        from = at;
        while (at < text.size() && isSpace(text[at]))
            ++at;
        if (at >= text.size() || text[at] != '=')
            continue;
        ++at;
        while (at < text.size() && isSpace(text[at]))
            ++at;
        if (at >= text.size() || (text[at] != '"' && text[at] != '\''))
            continue;
        const char quote = text[at];
        const qsizetype start = at + 1;
        const qsizetype end = text.indexOf(quote, start);
        // An unclosed quote stops the scan, keeping what was changed so far.
        if (end < 0)
            break;
        if (!withinLimit(text.mid(start, end - start))) {
            const QByteArray limit = QByteArray::number(SvgNoiseBound::octaveLimit);
            text.replace(start, end - start, limit);
            changed = true;
            // Scanning resumes after the written limit: replacing "1e9" with "10" shortens the
            // text by one, so end would be stale.
            from = start + limit.size();
        } else {
            from = end;
        }
    }
    return changed;
}

} // namespace

QByteArray SvgNoiseBound::bounded(const QByteArray& bytes, qint64 largest)
{
    if (!isGzip(bytes)) {
        QByteArray text = bytes;
        return boundOctaves(text) ? text : bytes;
    }
    bool tooLarge = false;
    QByteArray text = gunzip(bytes, largest, &tooLarge);
    // An oversize unpack returns empty, unlike a damaged one, which falls back to the packed
    // bytes.
    if (tooLarge)
        return {};
    return !text.isEmpty() && boundOctaves(text) ? text : bytes;
}

} // namespace qv
