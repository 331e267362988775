#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

// An animated PNG read from its acTL, fcTL and fdAT chunks and played front to back on an RGBA
// canvas with each frame's dispose and blend operations, as browsers show it. libvips reads an
// animated PNG's default image only. The file's bytes are borrowed and must outlive the stream.
class ApngStream {
public:
    struct Header {
        int width = 0;
        int height = 0;
        int frames = 0;
        int plays = 0;                // 0 forever
        std::vector<int> delays;      // milliseconds as written, one per frame
    };

    // The canvas and frames of an animated PNG of two frames or more; nothing for any other file,
    // a one-frame animation (a still) or one whose animation chunks do not hold together (it is
    // read as its default image, as other programs do). *tooLarge is set when the canvas or the
    // frames exceed what is read.
    static std::optional<Header> header(const uchar* data, qint64 size, bool* tooLarge = nullptr);

    // The same from a file's start; reads the file.
    static std::optional<Header> header(const QString& path, bool* tooLarge = nullptr);

    static constexpr qint64 maxCanvasPixels = qint64(1) << 27;
    static constexpr int maxFrames = 100000;

    ApngStream(const uchar* data, qint64 size);
    ~ApngStream();
    ApngStream(const ApngStream&) = delete;
    ApngStream& operator=(const ApngStream&) = delete;

    // False when the bytes are no animation header() accepts.
    bool isValid() const { return m_header.has_value(); }
    const Header& info() const { return *m_header; }

    // Composes the next frame; false, with fault() saying why, when it does not decode.
    bool next();
    int current() const { return m_current; }
    QString fault() const { return m_fault; }

    // width × height × 4 bytes, straight (not premultiplied) RGBA, of the current frame.
    const uint8_t* canvas() const { return m_canvas.data(); }

    // A PNG chunk's CRC, over its type and data.
    static quint32 chunkCrc(const char* type, const uchar* data, size_t length);

    struct Control;
    struct Parsed;

private:
    bool decodeFrame(const Control& control, std::vector<uint8_t>& pixels);

    const uchar* m_data;
    qint64 m_size;
    std::unique_ptr<Parsed> m_parsed;
    std::optional<Header> m_header;
    std::vector<uint8_t> m_canvas;
    std::vector<uint8_t> m_saved; // the region a dispose-to-previous frame covered, before it
    std::vector<uint8_t> m_frame;
    int m_current = -1;
    QString m_fault;
};

} // namespace qv
