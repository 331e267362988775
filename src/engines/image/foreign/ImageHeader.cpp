/*
 * Answers questions about an image file from its header alone: each public function opens the file
 * through openHeader, reads one property of libvips' header image and lets the owning pointer
 * release it on return. openHeader picks the loader by kind of file: SVGs through their own
 * source, 12-bit JPEGs through HighPrecisionJpeg, HEIF files holding a primary image through the
 * HEIF loader, and the rest by libvips' own choice. A file that cannot be opened gives nullopt, or
 * an empty profile.
 */
#include "engines/image/foreign/ImageHeader.h"

#include "engines/image/foreign/ApngStream.h"
#include "engines/image/foreign/HeifSequence.h"
#include "engines/image/foreign/HighPrecisionJpeg.h"
#include "engines/image/VipsRuntime.h"

#include <QFile>

#include <vips/vips.h>

#include <memory>
#include <utility>

namespace qv {

namespace {

// Drops libvips' reference when a HeaderPointer leaves scope, so each early return releases the
// header.
struct Unref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using HeaderPointer = std::unique_ptr<VipsImage, Unref>;

// Opening reads the header only; no pixel is decoded.
HeaderPointer openHeader(const QString& path)
{
    // A file libvips is not ready to read gives an empty pointer, as a failed open does.
    if (!ensureVipsToRead(path))
        return {};
    VipsImage* image = nullptr;
    const QByteArray native = QFile::encodeName(path);
    if (isSvgName(path)) {
        // By the loader that draws it: another that claims its bytes (ImageMagick's, for a cut
        // SVGZ) may spin where librsvg refuses at once.
        if (VipsSource* source = svgSource(path)) {
            // Any nonzero status counts as failure, whatever the loader left in image.
            if (vips_svgload_source(source, &image, "access", VIPS_ACCESS_SEQUENTIAL, nullptr) != 0)
                image = nullptr;
            g_object_unref(source);
        }
    } else if (HighPrecisionJpeg::isHighPrecision(path)) {
        image = HighPrecisionJpeg::header(path);
    } else if (HeifSequence::holdsPrimaryImage(native)) {
        if (vips_heifload(native.constData(), &image, "access", VIPS_ACCESS_SEQUENTIAL, nullptr) != 0)
            image = nullptr;
    } else {
        image = vips_image_new_from_file(native.constData(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    }
    // The failed open's text is cleared from libvips' error buffer so a later, unrelated failure's
    // log does not carry it.
    if (!image)
        vips_error_clear();
    return HeaderPointer(image);
}

} // namespace

std::optional<int> imageFrameCount(const QString& path)
{
    const HeaderPointer image = openHeader(path);
    if (!image)
        return std::nullopt;
    // libvips sees an animated PNG's default image alone.
    if (const auto animation = ApngStream::header(path))
        return animation->frames;
    // A single-page file counts as one page.
    return vips_image_get_n_pages(image.get());
}

std::optional<QSize> imagePixelSize(const QString& path)
{
    const HeaderPointer owned = openHeader(path);
    VipsImage* image = owned.get();
    if (!image)
        return std::nullopt;
    int width = image->Xsize;
    int height = image->Ysize;
    // Only the first page of a multi-page file is shown.
    if (vips_image_get_typeof(image, VIPS_META_PAGE_HEIGHT)) {
        int pageHeight = 0;
        // A failed read or a page height of 0 keeps the full height; a 100x300 strip of three
        // pages with page height 100 reports 100x100.
        if (vips_image_get_int(image, VIPS_META_PAGE_HEIGHT, &pageHeight) == 0 && pageHeight > 0)
            height = pageHeight;
    }
    if (vips_image_get_typeof(image, VIPS_META_ORIENTATION)) {
        int orientation = 1;
        // Orientations 5 to 8 turn the picture a quarter, so a 400x300 header with orientation 6
        // reports 300x400.
        if (vips_image_get_int(image, VIPS_META_ORIENTATION, &orientation) == 0 && orientation >= 5
            && orientation <= 8)
            std::swap(width, height);
    }
    // A zero or negative side counts as unreadable.
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return QSize(width, height);
}

std::optional<bool> imageHasAlpha(const QString& path)
{
    const HeaderPointer image = openHeader(path);
    if (!image)
        return std::nullopt;
    return vips_image_hasalpha(image.get()) != 0;
}

std::optional<int> imageBandCount(const QString& path)
{
    const HeaderPointer image = openHeader(path);
    if (!image)
        return std::nullopt;
    return image->Bands;
}

QByteArray imageColourProfile(const QString& path)
{
    const HeaderPointer image = openHeader(path);
    const void* data = nullptr;
    size_t length = 0;
    // No header, no profile field, a failed read or null data each give an empty array.
    if (!image || !vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME)
        || vips_image_get_blob(image.get(), VIPS_META_ICC_NAME, &data, &length) != 0 || !data) {
        vips_error_clear();
        return {};
    }
    // The bytes are copied because data belongs to the header image, which is released on return.
    return QByteArray(static_cast<const char*>(data), qsizetype(length));
}

} // namespace qv
