/*
 * Decides whether a floating-point grey picture, one band or grey with alpha, holds samples
 * between 0 and 1, and if so turns it into 16-bit grey. The answer comes from the TIFF's
 * SMaxSampleValue tag for that page when the file has one, and otherwise from a second, sequential
 * read of the file through libvips whose maximum is measured, killed early through the eval signal
 * when a stop is requested. widened runs this check, then scales by 65535, rounds and casts; an
 * image that fails the check is returned as it came.
 */
#include "engines/image/foreign/FloatGreyScale.h"

#include "engines/image/foreign/ImageDecoder.h"
#include "engines/image/VipsPixels.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv {

namespace {

// Reads integers and floats of one TIFF in its byte order; a read past the end is none.
class TiffReader {
public:
    explicit TiffReader(const QString& path) : m_file(path) {}

    // Accepts a classic TIFF (version 42) or a BigTIFF (version 43) whose offsets are 8 bytes
    // wide; the version is read only after the byte order is known.
    bool open()
    {
        if (!m_file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray head = m_file.read(4);
        if (head.size() < 4)
            return false;
        if (head.startsWith("II"))
            m_little = true;
        else if (!head.startsWith("MM"))
            return false;
        const std::optional<quint64> version = number(2, 2);
        if (version == 42u) {
            m_big = false;
            return true;
        }
        m_big = version == 43u;
        return m_big && number(4, 2) == 8u;
    }

    bool big() const { return m_big; }

    // Builds the value most significant byte first, taking the bytes in reverse for little-endian
    // files: bytes 2A 00 in an II file give 42.
    std::optional<quint64> number(quint64 offset, int size)
    {
        const std::optional<QByteArray> bytes = read(offset, size);
        if (!bytes)
            return std::nullopt;
        quint64 value = 0;
        for (int i = 0; i < size; ++i) {
            const quint64 byte = uchar((*bytes)[m_little ? size - 1 - i : i]);
            value = (value << 8) | byte;
        }
        return value;
    }

    // Reinterprets the integer read in file order as an IEEE float or double of the same width.
    std::optional<double> real(quint64 offset, int size)
    {
        const std::optional<quint64> bits = number(offset, size);
        if (!bits)
            return std::nullopt;
        if (size == 4) {
            const quint32 narrow = quint32(*bits);
            float value = 0;
            std::memcpy(&value, &narrow, sizeof value);
            return double(value);
        }
        double value = 0;
        std::memcpy(&value, &*bits, sizeof value);
        return value;
    }

private:
    std::optional<QByteArray> read(quint64 offset, int size)
    {
        // An offset past the end or a short read gives none, so callers never get a partial value.
        if (offset > quint64(m_file.size()) || !m_file.seek(qint64(offset)))
            return std::nullopt;
        QByteArray bytes = m_file.read(size);
        if (bytes.size() != size)
            return std::nullopt;
        return bytes;
    }

    QFile m_file;
    bool m_little = false;
    bool m_big = false;
};

constexpr quint16 sMaxSampleValue = 341;
constexpr quint16 floatType = 11;
constexpr quint16 doubleType = 12;
// Far beyond any real directory; a larger count is damage.
constexpr quint64 mostEntries = 4096;

struct StopWatch {
    std::stop_token stop;
};

// libvips checks the kill flag of the image it is reading, which is the one the progress
// reports on.
void onEval(VipsImage*, VipsProgress* progress, gpointer data)
{
    const auto* watch = static_cast<const StopWatch*>(data);
    if (watch->stop.stop_requested() && progress && progress->im)
        vips_image_set_kill(progress->im, TRUE);
}

// One or two bands of float or double samples, uncoded, that libvips takes for black and white.
bool isFloatGrey(VipsImage* image)
{
    return image && (image->Bands == 1 || image->Bands == 2) && vips_band_format_isfloat(image->BandFmt)
        && image->Coding == VIPS_CODING_NONE && vips_image_guess_interpretation(image) == VIPS_INTERPRETATION_B_W;
}

// The brightest sample of the page, read again from the file in rows (the pixels being written
// stream once); none when it cannot be read or is no longer the same kind of picture.
std::optional<double> measuredMaximum(const QString& path, int page, VipsImage* pixels, std::stop_token stop)
{
    const QByteArray native = QFile::encodeName(path);
    // Sequential access reads the page once, top to bottom; page is passed only when it is above
    // 0.
    VipsRef image(page > 0 ? vips_image_new_from_file(native.constData(), "access", VIPS_ACCESS_SEQUENTIAL,
                                                      "page", page, nullptr)
                           : vips_image_new_from_file(native.constData(), "access", VIPS_ACCESS_SEQUENTIAL,
                                                      nullptr));
    // The file must still give a float grey picture with the band count of the pixels it is
    // checked for.
    if (!image || !isFloatGrey(image.get()) || image->Bands != pixels->Bands) {
        vips_error_clear();
        return std::nullopt;
    }
    StopWatch watch{stop};
    vips_image_set_progress(image.get(), TRUE);
    // watch stays alive until after the image, which is dropped right after vips_max.
    g_signal_connect(image.get(), "eval", G_CALLBACK(onEval), &watch);
    double maximum = 0;
    const int status = vips_max(image.get(), &maximum, nullptr);
    image.reset();
    vips_error_clear();
    // A run killed by a stop request ends in the cancellation, not in an unknown maximum.
    throwIfCancelled(stop);
    if (status != 0)
        return std::nullopt;
    return maximum;
}

// Samples from 0 to 1 as 16-bit grey from 0 to 65535, alpha alike; null with libvips' text in *log.
VipsRef toGrey16(VipsImage* unitGrey, QString* log)
{
    // 0.5 becomes 32767.5 and rounds to 32768; 1 becomes 65535.
    VipsRef scaled = vipsStep(unitGrey, [](VipsImage* i, VipsImage** o) {
        return vips_linear1(i, o, 65535.0, 0.0, nullptr);
    }, log);
    if (scaled)
        scaled = vipsStep(scaled.get(), [](VipsImage* i, VipsImage** o) { return vips_rint(i, o, nullptr); }, log);
    // The cast clips what lies outside the range, as libvips' own cast of floats to bytes does.
    if (scaled)
        scaled = vipsStep(scaled.get(), [](VipsImage* i, VipsImage** o) {
            return vips_cast(i, o, VIPS_FORMAT_USHORT, nullptr);
        }, log);
    if (scaled)
        scaled = vipsStep(scaled.get(), [](VipsImage* i, VipsImage** o) {
            return vips_copy(i, o, "interpretation", VIPS_INTERPRETATION_GREY16, nullptr);
        }, log);
    return scaled;
}

// A white of 1 that went through single-precision arithmetic may lie a hair above it.
bool withinUnit(double maximum)
{
    return maximum <= 1.0 + 1e-6;
}

} // namespace

bool FloatGreyScale::holdsUnitRange(const DecodedImage& image, std::stop_token stop)
{
    throwIfCancelled(stop);
    VipsImage* pixels = vipsImage(image);
    if (!isFloatGrey(pixels))
        return false;
    return holdsUnitRange(pixels, ImageDecoder::sourceFile(pixels), ImageDecoder::sourcePage(pixels), stop);
}

bool FloatGreyScale::holdsUnitRange(VipsImage* pixels, const QString& path, int page, std::stop_token stop)
{
    throwIfCancelled(stop);
    // Without a source file there is nothing to read the range from, so the image is left as it
    // is.
    if (!isFloatGrey(pixels) || path.isEmpty())
        return false;
    // A stated maximum decides on its own: it must be positive and at most about 1, and the pixels
    // are not measured then.
    if (const std::optional<double> stated = statedMaximum(path, page))
        return *stated > 0 && withinUnit(*stated);
    const std::optional<double> measured = measuredMaximum(path, page, pixels, stop);
    return measured && withinUnit(*measured);
}

// Offsets and value counts are 4 bytes in classic TIFF and 8 in BigTIFF; a directory's entry count
// is 2 or 8 bytes, each entry 12 or 20, and the next directory's offset follows the entries.
std::optional<double> FloatGreyScale::statedMaximum(const QString& path, int page)
{
    TiffReader tiff(path);
    if (page < 0 || !tiff.open())
        return std::nullopt;
    const bool big = tiff.big();
    const int word = big ? 8 : 4;
    std::optional<quint64> directory = tiff.number(big ? 8 : 4, word);
    // index grows on every pass and the page's own directory ends the walk, so at most page + 1
    // directories are read even when the chain loops back.
    for (int index = 0; directory && *directory != 0; ++index) {
        const std::optional<quint64> entries = tiff.number(*directory, big ? 8 : 2);
        if (!entries || *entries > mostEntries)
            return std::nullopt;
        const quint64 first = *directory + (big ? 8 : 2);
        const quint64 entrySize = big ? 20 : 12;
        if (index < page) {
            directory = tiff.number(first + *entries * entrySize, word);
            continue;
        }
        for (quint64 entry = 0; entry < *entries; ++entry) {
            const quint64 at = first + entry * entrySize;
            // Other tags, and entries whose tag cannot be read, are passed over.
            if (tiff.number(at, 2) != sMaxSampleValue)
                continue;
            const std::optional<quint64> type = tiff.number(at + 2, 2);
            const std::optional<quint64> count = tiff.number(at + 4, word);
            // Only float or double values, one to sixteen of them, are taken from the tag.
            if (!type || (*type != floatType && *type != doubleType) || !count || *count < 1 || *count > 16)
                return std::nullopt;
            const int size = *type == floatType ? 4 : 8;
            const quint64 inPlace = at + 4 + word;
            std::optional<quint64> values = inPlace;
            // Values sit in the entry itself when they are no wider than an offset: one float is
            // inline in classic TIFF, one double needs an offset there but is inline in BigTIFF.
            if (*count * size > quint64(word))
                values = tiff.number(inPlace, word);
            if (!values)
                return std::nullopt;
            std::optional<double> largest;
            for (quint64 i = 0; i < *count; ++i) {
                const std::optional<double> value = tiff.real(*values + i * size, size);
                if (!value || !std::isfinite(*value))
                    return std::nullopt;
                // Keeps the largest of the per-sample values.
                largest = std::max(largest.value_or(*value), *value);
            }
            return largest;
        }
        // The page's directory has no such tag, so the pixels get measured instead.
        return std::nullopt;
    }
    return std::nullopt;
}

DecodedImage FloatGreyScale::widened(const DecodedImage& image, std::stop_token stop)
{
    if (!holdsUnitRange(image, stop))
        return image;
    QString log;
    VipsRef deep = toGrey16(vipsImage(image), &log);
    // A failed conversion throws with libvips' text as the detail.
    if (!deep)
        throw EngineError(QStringLiteral("Not enough memory for this image"), log);
    return decodedFromVips(deep.release(), image.properties(), image.dpi());
}

} // namespace qv
