/*
 * Writes a QImage as an HEVC-coded HEIF through libvips. The picture is copied into tightly packed
 * 8-bit RGB rows and wrapped as a libvips image tagged sRGB, with the source's ICC profile
 * attached when its colour space is another. It is then saved through a checked target, where a
 * failure to finish also counts as a failed write. Any failure clears libvips' error and removes
 * the path.
 */
#include "engines/image/foreign/HeifWriter.h"

#include "engines/image/foreign/CheckedVipsTarget.h"
#include "engines/image/VipsRuntime.h"
#include "model/errors/Error.h"

#include <QColorSpace>
#include <QFile>

#include <vips/vips.h>

#include <cstring>

namespace qv {

bool writeHeif(const QImage& image, const QString& path, int quality)
{
    if (image.isNull() || quality < 1 || quality > 100 || !ensureVips())
        return false;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int width = rgb.width();
    const int height = rgb.height();
    const qsizetype rowBytes = qsizetype(width) * 3;
    // QImage pads each scanline to 4 bytes, while libvips reads rows back to back. For example,
    // width 5 gives 15 bytes a row here, against 16 in the scanline.
    QByteArray pixels(rowBytes * height, Qt::Uninitialized);
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels.data() + rowBytes * y, rgb.constScanLine(y), size_t(rowBytes));

    // libvips reads this buffer without copying it, so pixels must stay alive until the image is
    // unreferenced after the save.
    VipsImage* in = vips_image_new_from_memory(pixels.constData(), size_t(pixels.size()), width,
                                               height, 3, VIPS_FORMAT_UCHAR);
    if (!in) {
        vips_error_clear();
        return false;
    }
    in->Type = VIPS_INTERPRETATION_sRGB;
    // Numbers of another colour space carry its profile; plain sRGB needs none.
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb)) {
        const QByteArray profile = image.colorSpace().iccProfile();
        if (!profile.isEmpty())
            vips_image_set_blob_copy(in, VIPS_META_ICC_NAME, profile.constData(), size_t(profile.size()));
    }
    int result = -1;
    {
        CheckedVipsTarget file(path);
        if (file.target())
            result = vips_heifsave_target(in, file.target(), "Q", quality, "compression",
                                          VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, nullptr);
        try {
            file.finish();
        } catch (const Error&) {
            result = -1;
        }
        if (!file.target())
            result = -1;
    }
    g_object_unref(in);
    if (result != 0) {
        vips_error_clear();
        QFile::remove(path);
        return false;
    }
    return true;
}

} // namespace qv
