/*
 * Checks whether a JPEG's marker structure holds together, using a state machine driven one byte
 * range at a time. feed moves through the two start bytes, each marker code, its two-byte length
 * and its body, then scans coded data for the next 0xFF. onMarker chooses the next state from each
 * code. onSegment runs the frame, scan, Huffman or quantization check on the held body and records
 * the frame's component identifiers, which later scans must name. After the end marker, trail only
 * summarises what follows. The first fault sticks and halts reading, and finish must come after
 * the last feed to judge the state reached.
 */
#include "engines/image/foreign/JpegMarkers.h"

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

// The frames libjpeg decodes: baseline, extended and progressive, Huffman or arithmetic coded.
// Another kind no reader draws, as a decode refuses it.
bool isFrame(quint8 code)
{
    return code == 0xC0 || code == 0xC1 || code == 0xC2 || code == 0xC9 || code == 0xCA;
}

// Frame codes from 0xC3 to 0xCF that are not among the decodable ones; 0xC4, 0xC8 and 0xCC are
// left out here, so these codes are refused rather than skipped.
bool isOtherFrame(quint8 code)
{
    return code >= 0xC3 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC && !isFrame(code);
}

// Segments whose content is checked; the rest (application data, comments) are skipped over.
bool isChecked(quint8 code)
{
    return isFrame(code) || code == 0xDA || code == 0xC4 || code == 0xDB || code == 0xDD || code == 0xDC;
}

// Markers followed by a two-byte length: the checked ones, 0xCC, 0xE0 to 0xEF and 0xFE. A code
// outside this set, the standalone codes and isOtherFrame is reported as unknown.
bool hasLength(quint8 code)
{
    return isChecked(code) || code == 0xCC || (code >= 0xE0 && code <= 0xEF) || code == 0xFE;
}

// Bytes that trail ignores when judging what follows the end marker.
bool isPadding(quint8 byte)
{
    return byte == 0 || byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t';
}

} // namespace

// Keeps only the first reason, so later checks cannot replace it; a set fault also ends feed's
// loop.
void JpegMarkers::fail(const char* why)
{
    if (!m_fault)
        m_fault = why;
}

void JpegMarkers::feed(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const quint8*>(bytes.data());
    const quint8* const end = p + bytes.size();
    // An empty piece does not count, so finish can tell "no data" apart from a missing start
    // marker.
    if (p < end)
        m_fed = true;
    while (p < end && !m_fault) {
        switch (m_state) {
        case State::start:
            // Expects 0xFF and then 0xD8 one byte at a time, so the start marker may be split
            // across two feeds.
            if (*p++ != (m_startBytes == 0 ? 0xFF : 0xD8))
                return fail("no start marker: not a JPEG");
            if (++m_startBytes == 2)
                m_state = State::markerStart;
            break;
        case State::markerStart:
            if (*p++ != 0xFF)
                return fail("bytes where a marker belongs");
            m_state = State::markerCode;
            break;
        case State::markerCode: {
            const quint8 code = *p++;
            // Any run of 0xFF fill bytes stays in markerCode until a real code arrives.
            if (code != 0xFF) // fill bytes before a marker
                onMarker(code);
            break;
        }
        case State::length:
            // The big-endian length counts its own two bytes and is built byte by byte, so it may
            // straddle feeds; bytes 0x00 0x11 give 17, leaving 15 body bytes.
            m_segmentLeft = (m_segmentLeft << 8) | *p++;
            if (++m_lengthBytes == 2) {
                if (m_segmentLeft < 2)
                    return fail("a segment shorter than its own length");
                m_segmentLeft -= 2;
                m_segment.clear();
                // A length of exactly 2 means an empty body, so onSegment runs at once because
                // State::segment would never see a byte for it.
                if (m_segmentLeft == 0)
                    onSegment();
                else
                    m_state = State::segment;
            }
            break;
        case State::segment: {
            // Takes what this piece holds, up to what the segment has left; the rest comes in
            // later feeds.
            const int count = int(std::min<qint64>(end - p, m_segmentLeft));
            // Only checked segments are held, so application data and comments cost no memory
            // however long they are.
            if (m_keep)
                m_segment.append(reinterpret_cast<const char*>(p), count);
            p += count;
            m_segmentLeft -= count;
            if (m_segmentLeft == 0)
                onSegment();
            break;
        }
        case State::coded: {
            // Coded data is not decoded, so only 0xFF bytes matter: memchr jumps to the next one
            // or consumes the whole piece.
            const void* mark = std::memchr(p, 0xFF, size_t(end - p));
            if (!mark) {
                p = end;
                break;
            }
            p = static_cast<const quint8*>(mark) + 1;
            m_state = State::codedMarker;
            break;
        }
        case State::codedMarker: {
            // A repeated 0xFF keeps this state, so 0xFF 0xFF 0xD9 still reaches the end marker.
            const quint8 code = *p++;
            // A stuffed 0xFF, or a restart marker: the coded data goes on.
            if (code == 0x00 || (code >= 0xD0 && code <= 0xD7))
                m_state = State::coded;
            else if (code != 0xFF)
                onMarker(code);
            break;
        }
        case State::after:
            trail(p, end);
            p = end;
            break;
        }
    }
}

// Summarises the bytes after the end marker across feeds: the first two overall, whether any byte
// is other than 0xFF, 0xD9 or padding, and the last two non-padding bytes. m_trailing counts bytes
// so far, which stops later pieces from overwriting the head.
void JpegMarkers::trail(const quint8* from, const quint8* to)
{
    for (const quint8* p = from; p < to && m_trailing + (p - from) < 2; ++p)
        m_trailerHead[m_trailing + (p - from)] = *p;
    m_trailing += to - from;
    for (const quint8* p = from; p < to && !m_trailerHolds; ++p)
        m_trailerHolds = *p != 0xFF && *p != 0xD9 && !isPadding(*p);
    // Walks backward to the last non-padding byte and slides m_last, so a piece with only one such
    // byte keeps the previous piece's byte in m_last[0]. For example, pieces FF and then D9
    // followed by a newline give m_last = {0xFF, 0xD9}.
    for (const quint8* p = to; p > from;) {
        if (isPadding(*--p))
            continue;
        m_last[0] = m_last[1];
        m_last[1] = *p;
        // The byte before it, when this piece holds one.
        for (const quint8* q = p; q > from;) {
            if (isPadding(*--q))
                continue;
            m_last[0] = *q;
            break;
        }
        break;
    }
}

// m_marker is set before any return so that onSegment knows which body it received.
void JpegMarkers::onMarker(quint8 code)
{
    m_marker = code;
    if (code == 0xD8)
        return fail("a second start marker");
    // An end marker counts only after at least one scan header.
    if (code == 0xD9) {
        if (!m_scanned)
            return fail("an end marker before any scan");
        m_state = State::after;
        return;
    }
    // Restart and temporary markers stand alone; libjpeg passes over them between segments.
    if ((code >= 0xD0 && code <= 0xD7) || code == 0x01) {
        m_state = State::markerStart;
        return;
    }
    // Frame kinds that libjpeg cannot decode get their own reason instead of "an unknown marker".
    if (isOtherFrame(code))
        return fail("a frame of a kind no reader decodes");
    if (!hasLength(code))
        return fail("an unknown marker");
    // Scan components are checked against m_components, so the frame header must already have been
    // read.
    if (code == 0xDA && !m_framed)
        return fail("a scan before the frame header");
    m_keep = isChecked(code);
    // The length state shifts bytes into m_segmentLeft, so both counters must restart at zero.
    m_lengthBytes = 0;
    m_segmentLeft = 0;
    m_state = State::length;
}

// Runs once a body is complete and returns to markerStart, except after a scan header, which leads
// into coded data.
void JpegMarkers::onSegment()
{
    m_state = State::markerStart;
    const char* fault = nullptr;
    if (isFrame(m_marker)) {
        // A second frame is refused without being parsed, so m_components holds only the first
        // frame's identifiers.
        fault = m_framed ? "a second frame header" : frameFault();
        m_framed = true;
    } else if (m_marker == 0xDA) {
        fault = scanFault();
        m_scanned = true;
        m_state = State::coded;
    } else if (m_marker == 0xC4) {
        fault = huffmanFault();
    } else if (m_marker == 0xDB) {
        fault = quantizationFault();
    } else if ((m_marker == 0xDD || m_marker == 0xDC) && m_segment.size() != 2) {
        fault = m_marker == 0xDD ? "a restart interval of the wrong length" : "a line count of the wrong length";
    }
    if (fault)
        fail(fault);
}

// Body layout: precision, height, width, count, then three bytes per component (identifier,
// sampling nibbles, table index). A three-component frame must therefore be exactly 6 + 9 = 15
// bytes, and its identifiers are appended for scanFault.
const char* JpegMarkers::frameFault()
{
    const auto* s = reinterpret_cast<const quint8*>(m_segment.constData());
    const qsizetype size = m_segment.size();
    if (size < 6)
        return "a frame header cut short";
    const int height = (s[1] << 8) | s[2];
    const int width = (s[3] << 8) | s[4];
    const int count = s[5];
    if (s[0] != 8)
        return "a sample precision other than 8 bits";
    if (width == 0 || height == 0)
        return "a frame of no size";
    // libjpeg's own bound on the components of a frame.
    if (count < 1 || count > 10 || size != 6 + 3 * qsizetype(count))
        return "a frame header whose components do not fit its length";
    for (int i = 0; i < count; ++i) {
        const quint8* component = s + 6 + 3 * i;
        const int horizontal = component[1] >> 4;
        const int vertical = component[1] & 15;
        // Both sampling nibbles must be between 1 and 4, and the table index between 0 and 3.
        if (horizontal < 1 || horizontal > 4 || vertical < 1 || vertical > 4 || component[2] > 3)
            return "a frame component with impossible sampling or tables";
        m_components.append(char(component[0]));
    }
    return nullptr;
}

// Body layout: count, two bytes per component (identifier and two table nibbles), then three
// trailing bytes. Two components need exactly 1 + 4 + 3 = 8 bytes.
const char* JpegMarkers::scanFault() const
{
    const auto* s = reinterpret_cast<const quint8*>(m_segment.constData());
    const qsizetype size = m_segment.size();
    if (size < 1)
        return "a scan header cut short";
    const int count = s[0];
    if (count < 1 || count > 4 || size != 1 + 2 * qsizetype(count) + 3)
        return "a scan header whose components do not fit its length";
    for (int i = 0; i < count; ++i) {
        if (!m_components.contains(char(s[1 + 2 * i])))
            return "a scan of a component the frame does not have";
        if ((s[2 + 2 * i] >> 4) > 3 || (s[2 + 2 * i] & 15) > 3)
            return "a scan naming a table that cannot exist";
    }
    // The coefficient range must run forwards within the 64 coefficients of a block.
    const int first = s[1 + 2 * count];
    const int last = s[2 + 2 * count];
    if (first > last || last > 63)
        return "a scan of impossible coefficients";
    return nullptr;
}

// Walks tables placed back to back; each one is a kind byte, 16 code counts and then that many
// symbols. Counts summing to 12 make 17 + 12 = 29 bytes, and the walk must land exactly on the
// end; an empty body passes.
const char* JpegMarkers::huffmanFault() const
{
    const auto* s = reinterpret_cast<const quint8*>(m_segment.constData());
    const qsizetype size = m_segment.size();
    for (qsizetype at = 0; at < size;) {
        if (size - at < 17)
            return "a Huffman table cut short";
        if ((s[at] >> 4) > 1 || (s[at] & 15) > 3)
            return "a Huffman table of an impossible kind";
        int symbols = 0;
        for (int k = 1; k <= 16; ++k)
            symbols += s[at + k];
        if (symbols > 256 || size - at - 17 < symbols)
            return "a Huffman table longer than its segment";
        at += 17 + symbols;
    }
    return nullptr;
}

const char* JpegMarkers::quantizationFault() const
{
    const auto* s = reinterpret_cast<const quint8*>(m_segment.constData());
    const qsizetype size = m_segment.size();
    for (qsizetype at = 0; at < size;) {
        const int precision = s[at] >> 4;
        if (precision > 1 || (s[at] & 15) > 3)
            return "a quantization table of an impossible kind";
        // Precision 0 gives 1 + 64 bytes and precision 1 gives 1 + 128; an empty body passes.
        const qsizetype length = 1 + 64 * (precision + 1);
        if (size - at < length)
            return "a quantization table longer than its segment";
        at += length;
    }
    return nullptr;
}

// Turns where input stopped into a reason. After the end marker, it fails only if the trailer
// holds real bytes, does not begin with 0xFF 0xD8, and ends with 0xFF 0xD9: 12 34 FF D9 fails,
// while a lone FF D9 passes.
QString JpegMarkers::finish()
{
    // Skipped when a fault is already held, so the first reason stands.
    if (!m_fault) {
        if (!m_fed)
            fail("no data");
        else if (m_state == State::start)
            fail("no start marker: not a JPEG");
        else if (m_state == State::coded || m_state == State::codedMarker)
            fail("the coded data ends before its end marker: cut short");
        else if (m_state != State::after)
            fail("the data ends inside its headers: cut short");
        // The rest of the coded data and the true end behind an end marker set in its midst.
        // Another picture may follow (a preview), a trailer of another kind, or the end marker
        // again, as some encoders write it.
        else if (m_trailerHolds && !(m_trailerHead[0] == 0xFF && m_trailerHead[1] == 0xD8) && m_last[0] == 0xFF
                 && m_last[1] == 0xD9)
            fail("an end marker in the midst of its coded data");
    }
    return m_fault ? QString::fromLatin1(m_fault) : QString();
}

QString JpegMarkers::faultOf(QByteArrayView jpeg)
{
    // A single feed of the whole buffer, followed by finish.
    JpegMarkers markers;
    markers.feed(jpeg);
    return markers.finish();
}

} // namespace qv
