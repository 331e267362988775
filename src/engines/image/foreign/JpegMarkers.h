#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace qv {

// Whether a JPEG's markers hold together, walked as its bytes stream past, a piece at a time,
// in place: the start marker, every segment's length, the frame, scan, table and restart
// headers, scans after the frame that name its components, and coded data that runs to an end
// marker, with nothing after it but another picture or a trailer of another kind. Coded data
// is only looked through for markers, not decoded: a picture whose markers show it cut short or
// broken is found, damage only a decode would find is not (JpegStructure finds that). For a
// picture a tool copies unchanged. Only header segments are held, a few kilobytes at most.
class JpegMarkers {
public:
    // The bytes that follow those given before.
    void feed(QByteArrayView bytes);
    // The fault, once every byte was given; empty when the markers hold together.
    QString finish();

    // The same over a whole picture held in memory.
    static QString faultOf(QByteArrayView jpeg);

private:
    enum class State { start, markerStart, markerCode, length, segment, coded, codedMarker, after };

    void fail(const char* why);
    void onMarker(quint8 code);
    void onSegment();
    const char* frameFault();
    const char* scanFault() const;
    const char* huffmanFault() const;
    const char* quantizationFault() const;
    void trail(const quint8* from, const quint8* to);

    State m_state = State::start;
    const char* m_fault = nullptr;
    bool m_fed = false;
    int m_startBytes = 0;
    quint8 m_marker = 0;
    int m_lengthBytes = 0;
    int m_segmentLeft = 0;
    // The segment being read when it is one whose content is checked.
    bool m_keep = false;
    QByteArray m_segment;
    bool m_framed = false;
    bool m_scanned = false;
    // The frame's component identifiers.
    QByteArray m_components;
    // Past the end marker: what follows it.
    qint64 m_trailing = 0;
    quint8 m_trailerHead[2] = {0, 0};
    // Whether it holds anything but end markers, fill bytes and padding.
    bool m_trailerHolds = false;
    // Its last two bytes other than padding (NUL and white space).
    quint8 m_last[2] = {0, 0};
};

} // namespace qv
