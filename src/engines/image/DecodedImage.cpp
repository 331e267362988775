/*
 * Wraps a libvips image in DecodedImage, whose pixels are held by a shared_ptr so copies share one
 * VipsImage, together with its properties and a dpi where non-positive values become 72. Images
 * come from a QImage through fromPixels or from a loader through decodedFromVips, which first
 * makes HEIF blob metadata the image's own. Pixels are read in toQImage and materialized, and
 * their failures go through readFailure, which turns the libvips log into either a memory error or
 * the decoder's damaged-file message. Around each such read a VipsErrorWatch discards a result
 * when it reports a failure during the call.
 */
#include "engines/image/DecodedImage.h"

#include "engines/image/foreign/FloatGreyScale.h"
#include "engines/image/foreign/ImageDecoder.h"
#include "engines/image/VipsPixels.h"
#include "engines/image/VipsRuntime.h"
#include "model/errors/EngineError.h"

#include <cstring>

namespace qv {

namespace {

EngineError noMemory(const QString& log = {})
{
    return EngineError(QStringLiteral("Not enough memory for this image"), log);
}

// Pixels are decoded when first read: a failure then is the file's when the decoder says so
// (a later frame may be damaged while the first still decodes) or it no longer decodes. A
// failure libvips gives no words for (an interlaced PNG cut short) is not blamed on memory.
EngineError readFailure(VipsImage* from, const QString& log)
{
    // Lowercased so the allocation messages match in any case; these take priority over the damage
    // checks.
    const QString lower = log.toLower();
    if (lower.contains(QLatin1String("out of memory")) || lower.contains(QLatin1String("unable to allocate")))
        return noMemory(log);
    const QString source = from ? ImageDecoder::sourceFile(from) : QString();
    // Damaged when the decoder calls the log a reading fault, or when the source file is known and
    // no longer decodes; everything else is reported as memory.
    if (ImageDecoder::isReadingFault(log) || (!source.isEmpty() && !ImageDecoder::decodes(source)))
        return EngineError(ImageDecoder::damagedMessage(), log);
    return noMemory(log);
}

// 8-bit sRGB with three or four bands: what QImage and the PDF writer take.
VipsRef eightBitRGB(VipsImage* in, QString* log)
{
    VipsRef image = vipsStep(in, [](VipsImage* i, VipsImage** o) {
        return vips_colourspace(i, o, VIPS_INTERPRETATION_sRGB, nullptr);
    }, log);
    // Converted to sRGB before the cast narrows values to bytes.
    image = vipsStep(image.get(), [](VipsImage* i, VipsImage** o) {
        return vips_cast(i, o, VIPS_FORMAT_UCHAR, nullptr);
    }, log);
    // Only the first four bands are kept: a five-band image keeps bands 0 to 3.
    if (image && image->Bands > 4) {
        image = vipsStep(image.get(), [](VipsImage* i, VipsImage** o) {
            return vips_extract_band(i, o, 0, "n", 4, nullptr);
        }, log);
    }
    return image;
}

} // namespace

QString takeVipsError()
{
    // The error buffer is shared by the whole process; clearing it keeps old messages out of later
    // failures.
    const QString text = QString::fromUtf8(vips_error_buffer()).trimmed();
    vips_error_clear();
    return text;
}

void throwNoMemory(const QString& log)
{
    throw EngineError(QStringLiteral("Not enough memory for this image"), log);
}

void throwStepFailure(const QString& log, VipsImage* from)
{
    throw readFailure(from, log);
}

DecodedImage decodedFromVips(VipsImage* owned, const ImageProperties& properties, double dpi)
{
    // The Pixels built below take ownership of owned.
    ownHeifMetadata(owned);
    return DecodedImage(std::make_shared<DecodedImage::Pixels>(owned), properties, dpi);
}

void ownHeifMetadata(VipsImage* image)
{
    const char* loader = nullptr;
    if (!image || !vips_image_get_typeof(image, "vips-loader")
        || vips_image_get_string(image, "vips-loader", &loader) != 0 || qstrcmp(loader, "heifload") != 0) {
        vips_error_clear();
        return;
    }
    gchar** fields = vips_image_get_fields(image);
    if (!fields)
        return;
    for (gchar** field = fields; *field; ++field) {
        if (vips_image_get_typeof(image, *field) != VIPS_TYPE_BLOB)
            continue;
        const void* data = nullptr;
        size_t length = 0;
        if (vips_image_get_blob(image, *field, &data, &length) != 0 || !data) {
            vips_error_clear();
            continue;
        }
        // The bytes are copied out first because setting the field may release the blob that data
        // points into. The field is then replaced by a copy the image owns.
        const QByteArray bytes(static_cast<const char*>(data), qsizetype(length));
        vips_image_set_blob_copy(image, *field, bytes.constData(), size_t(bytes.size()));
    }
    g_strfreev(fields);
}

VipsImage* vipsImage(const DecodedImage& image)
{
    return image.pixels() ? image.pixels()->image : nullptr;
}

DecodedImage::DecodedImage() = default;
DecodedImage::~DecodedImage() = default;
DecodedImage::DecodedImage(const DecodedImage&) = default;
DecodedImage& DecodedImage::operator=(const DecodedImage&) = default;
DecodedImage::DecodedImage(DecodedImage&&) noexcept = default;
DecodedImage& DecodedImage::operator=(DecodedImage&&) noexcept = default;

DecodedImage::DecodedImage(std::shared_ptr<Pixels> pixels, ImageProperties properties, double dpi)
    : m_pixels(std::move(pixels)), m_properties(std::move(properties)), m_dpi(dpi > 0 ? dpi : 72.0)
{
}

DecodedImage DecodedImage::fromPixels(const QImage& source, double dpi)
{
    if (source.isNull())
        return {};
    // If libvips cannot be started, this is reported as a memory error.
    requireVips();
    if (!ensureVips())
        throw noMemory();
    const bool alpha = source.hasAlphaChannel();
    // QImage rows may be padded, such as a 3-pixel RGB row of 9 bytes stored in 12, so rows are
    // copied one by one into a tightly packed buffer.
    const QImage rgb = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (rgb.isNull())
        throw noMemory();
    const int bands = alpha ? 4 : 3;
    const size_t rowBytes = size_t(rgb.width()) * bands;
    QByteArray packed;
    packed.resize(qsizetype(rowBytes * size_t(rgb.height())));
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(packed.data() + rowBytes * size_t(y), rgb.constScanLine(y), rowBytes);
    // The copy variant gives libvips its own pixels, so packed can be freed on return.
    VipsImage* image = vips_image_new_from_memory_copy(packed.constData(), size_t(packed.size()),
                                                       rgb.width(), rgb.height(), bands,
                                                       VIPS_FORMAT_UCHAR);
    if (!image)
        throw noMemory(takeVipsError());
    image->Type = VIPS_INTERPRETATION_sRGB;
    const double resolution = dpi > 0 ? dpi : 72.0;
    // libvips keeps resolution in pixels per millimetre: 300 dpi is 300 / 25.4 ≈ 11.81.
    image->Xres = resolution / 25.4;
    image->Yres = resolution / 25.4;
    ImageProperties properties;
    properties.dpiWidth = resolution;
    properties.dpiHeight = resolution;
    return decodedFromVips(image, properties, resolution);
}

bool DecodedImage::isNull() const
{
    return !m_pixels;
}

int DecodedImage::width() const
{
    return m_pixels ? m_pixels->image->Xsize : 0;
}

int DecodedImage::height() const
{
    return m_pixels ? m_pixels->image->Ysize : 0;
}

bool DecodedImage::hasAlpha() const
{
    return m_pixels && vips_image_hasalpha(m_pixels->image);
}

double DecodedImage::dpi() const
{
    return m_dpi;
}

int DecodedImage::orientation() const
{
    // Orientation 1 when the properties carry none.
    return m_properties.orientation.value_or(1);
}

const ImageProperties& DecodedImage::properties() const
{
    return m_properties;
}

void DecodedImage::setProperties(const ImageProperties& properties)
{
    m_properties = properties;
}

QImage DecodedImage::toQImage(std::stop_token stop) const
{
    if (!m_pixels)
        return {};
    // The cast to bytes below would make grey floats from 0 to 1 black; only such pictures pay
    // for telling their scale.
    const VipsImage* own = m_pixels->image;
    // One or two bands mean grey, or grey with alpha.
    const bool greyFloats = (own->Bands == 1 || own->Bands == 2) && vips_band_format_isfloat(own->BandFmt);
    const DecodedImage shown = greyFloats ? FloatGreyScale::widened(*this, stop) : *this;
    QString log;
    const VipsRef image = eightBitRGB(vipsImage(shown), &log);
    if (!image)
        throw readFailure(vipsImage(*this), log);
    // Alpha is judged after the 8-bit conversion: four bands are RGBA, two are grey with alpha.
    const bool alpha = image->Bands == 4 || image->Bands == 2;
    VipsRef rgb;
    VipsImage* ready = image.get();
    if (image->Bands < 3) {
        // Grey with or without alpha becomes RGB(A).
        rgb = vipsStep(ready, [](VipsImage* i, VipsImage** o) {
            return vips_colourspace(i, o, VIPS_INTERPRETATION_sRGB, "source_space",
                                    VIPS_INTERPRETATION_B_W, nullptr);
        }, &log);
        if (!rgb)
            throw noMemory(log);
        ready = rgb.get();
    }
    const int bands = alpha ? 4 : 3;
    if (ready->Bands != bands)
        throw noMemory(QStringLiteral("unexpected band count %1").arg(ready->Bands));
    QImage result(ready->Xsize, ready->Ysize, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (result.isNull())
        throw noMemory();
    size_t length = 0;
    const VipsErrorWatch lostFailure;
    // Writing to memory evaluates the image, and this is where decoding failures of lazy loads
    // appear.
    void* memory = vips_image_write_to_memory(ready, &length);
    if (memory && lostFailure.failed()) {
        g_free(memory);
        memory = nullptr;
    }
    if (!memory)
        throw readFailure(vipsImage(*this), takeVipsError());
    const size_t rowBytes = size_t(ready->Xsize) * bands;
    // A buffer shorter than all rows together is refused instead of being read past its end.
    if (length < rowBytes * size_t(ready->Ysize)) {
        g_free(memory);
        throw noMemory();
    }
    for (int y = 0; y < ready->Ysize; ++y)
        std::memcpy(result.scanLine(y), static_cast<const uchar*>(memory) + rowBytes * size_t(y), rowBytes);
    g_free(memory);
    // Dots per inch to dots per metre: 72 dpi is 72 / 0.0254 ≈ 2834.6, stored as 2835.
    result.setDotsPerMeterX(qRound(m_dpi / 0.0254));
    result.setDotsPerMeterY(qRound(m_dpi / 0.0254));
    return result;
}

DecodedImage DecodedImage::materialized() const
{
    if (!m_pixels)
        return {};
    const VipsErrorWatch lostFailure;
    // The whole image is evaluated into memory, so later reads no longer go back to the source.
    // The result gets its own Pixels and does not share this image's.
    VipsImage* copy = vips_image_copy_memory(m_pixels->image);
    if (copy && lostFailure.failed()) {
        g_object_unref(copy);
        copy = nullptr;
    }
    if (!copy)
        throw readFailure(vipsImage(*this), takeVipsError());
    return DecodedImage(std::make_shared<Pixels>(copy), m_properties, m_dpi);
}

} // namespace qv
