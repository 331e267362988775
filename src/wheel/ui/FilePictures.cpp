/*
 * Makes the pictures shown for files on the wheel. fileIcon answers at once with the theme's icon
 * for the file's type, or else a drawn sheet or folder; both come from static caches.
 * loadThumbnail looks in the background for a real picture. It tries the desktop's cached
 * thumbnail or an installed thumbnailer first, then the file's own content through the isolated
 * readers or an ffmpeg frame. It hands the result, or a null image, to its callback.
 */
#include "wheel/ui/FilePictures.h"

#include "catalogue/isolated/IsolatedDocumentReading.h"
#include "catalogue/isolated/IsolatedPdfReading.h"
#include "catalogue/isolated/IsolatedReading.h"
#include "engines/media/probe/MediaListFile.h"
#include "graphics/SymbolTable.h"
#include "model/Log.h"
#include "model/operations/Capabilities.h"
#include "platform/files/InputFile.h"
#include "platform/files/TemporaryRoot.h"
#include "platform/processes/FFmpegInvocation.h"
#include "platform/processes/ProcessRunner.h"
#include "platform/processes/ThreadCall.h"
#include "platform/thumbnails/ThumbnailCache.h"
#include "platform/thumbnails/Thumbnailers.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>

namespace qv {

namespace {

// A symbol name for paintSymbol and an opaque ARGB colour used for the sheet's edge, corner,
// symbol and label band.
struct CategoryLook {
    const char* symbol;
    QRgb color;
};

CategoryLook lookOf(FileCategory category)
{
    switch (category) {
    case FileCategory::image: return {"photo.on.rectangle", 0xFF2F80ED};
    case FileCategory::video: return {"play.fill", 0xFF8E44AD};
    case FileCategory::audio: return {"waveform", 0xFFE8590C};
    case FileCategory::pdf: return {"doc.richtext", 0xFFD63031};
    case FileCategory::document: return {"doc.richtext", 0xFF1C6DD0};
    case FileCategory::presentation: return {"pip", 0xFFE67E22};
    case FileCategory::spreadsheet: return {"tablecells", 0xFF1E8E3E};
    case FileCategory::ebook: return {"doc.on.doc", 0xFF6D4C41};
    case FileCategory::subtitle: return {"text.bubble", 0xFF00897B};
    case FileCategory::archive: return {"doc.zipper", 0xFF7F8C8D};
    case FileCategory::folder: return {"folder", 0xFF3D8BD9};
    case FileCategory::other: break;
    }
    // Reached for FileCategory::other, which breaks out of the switch.
    return {"doc.on.doc", 0xFF607D8B};
}

// Freedesktop generic icon names, tried after the file's own MIME icon name; pdf, document and
// ebook share one, and other falls back to text-x-generic.
QString genericIconName(FileCategory category)
{
    switch (category) {
    case FileCategory::image: return QStringLiteral("image-x-generic");
    case FileCategory::video: return QStringLiteral("video-x-generic");
    case FileCategory::audio: return QStringLiteral("audio-x-generic");
    case FileCategory::pdf:
    case FileCategory::document:
    case FileCategory::ebook: return QStringLiteral("x-office-document");
    case FileCategory::presentation: return QStringLiteral("x-office-presentation");
    case FileCategory::spreadsheet: return QStringLiteral("x-office-spreadsheet");
    case FileCategory::subtitle: return QStringLiteral("text-x-generic");
    case FileCategory::archive: return QStringLiteral("package-x-generic");
    case FileCategory::folder: return QStringLiteral("folder");
    case FileCategory::other: break;
    }
    return QStringLiteral("text-x-generic");
}

// The theme's icon, from the type's own name to its category's; names are looked up once, as a
// theme's lookup reads folders. Main thread only.
std::optional<QImage> themeIcon(const QStringList& names, int side)
{
    // Keyed by every name in order plus the side, for instance "image-png|image-x-generic|48". An
    // empty result is cached too, so a miss is not looked up again. The whole table is dropped
    // once it passes 200 entries.
    static QHash<QString, std::optional<QImage>> known;
    const QString key = names.join(QLatin1Char('|')) + QLatin1Char('|') + QString::number(side);
    if (const auto it = known.constFind(key); it != known.constEnd())
        return *it;
    std::optional<QImage> found;
    // The first name the theme has and can draw as a non-null pixmap wins, so a type's own icon
    // beats its category's.
    for (const QString& name : names) {
        if (name.isEmpty() || !QIcon::hasThemeIcon(name))
            continue;
        const QImage image = QIcon::fromTheme(name).pixmap(side, side).toImage();
        if (!image.isNull()) {
            found = image;
            break;
        }
    }
    if (known.size() > 200)
        known.clear();
    known.insert(key, found);
    return found;
}

// Folders get no label. A format other than "raw" gives its own label; otherwise the extension is
// upper-cased and cut to five characters, so "backup" becomes "BACKU".
QString labelOf(const FileInfo& file)
{
    if (file.isDirectory)
        return QString();
    if (file.format && file.format->id != QLatin1String("raw"))
        return file.format->label;
    return file.ext.toUpper().left(5);
}

std::optional<QImage> videoFrame(const QString& path, int side, bool cover, std::stop_token stop)
{
    // Without ffmpeg, or when MediaListFile::refusal objects to the path, no frame is tried.
    const std::optional<QUrl>& program = Capabilities::shared().ffmpegURL();
    if (!program || MediaListFile::refusal(path))
        return std::nullopt;
    // A second in, past a fade from black; a shorter video from its start.
    for (const double seconds : cover ? QList<double>{0} : QList<double>{1, 0}) {
        if (stop.stop_requested())
            return std::nullopt;
        const ProcessRunner::Output output =
            ProcessRunner::run(*program, centreFrameArguments(path, side, seconds, cover), stop,
                               QHash<QString, QString>{}, QUrl::fromLocalFile(TemporaryRoot::path()));
        if (output.status != 0 || output.terminatedBySignal || output.stdoutData.isEmpty()) {
            qCDebug(wheelLog) << "No frame at" << seconds << ":" << output.stderrText().trimmed();
            continue;
        }
        // The arguments ask ffmpeg for a single PPM image on standard output, so the output is
        // decoded as PPM.
        const QImage image = QImage::fromData(output.stdoutData, "PPM");
        if (!image.isNull())
            return image;
    }
    return std::nullopt;
}

// A page of what a text, a document, a sheet, an archive or subtitles hold, as our readers
// read them behind the walls: the picture of a file without one of its own.
std::optional<QImage> readPage(const FileInfo& file, int side, std::stop_token stop)
{
    const std::optional<IsolatedDocumentReading::Preview> preview = IsolatedDocumentReading::preview(file, stop);
    // A preview with no blocks gives no page, even when it has a title.
    if (!preview || preview->blocks.isEmpty())
        return std::nullopt;
    const QImage page = pagePicture(*preview, side);
    // pagePicture returns a null image for sides under 8.
    if (page.isNull())
        return std::nullopt;
    return page;
}

std::optional<QImage> contentPicture(const FileInfo& file, int side, std::stop_token stop)
{
    const QString path = file.path();
    const QSize box(side, side);
    // Chooses a reader per category; folders, other files and any category not listed give nothing
    // here.
    switch (file.category) {
    case FileCategory::image:
        return IsolatedReading::picture(path, box, false, true, stop);
    case FileCategory::pdf: {
        if (file.isEncrypted)
            return std::nullopt;
        QImage page = IsolatedPdfReading::page(path, std::nullopt, 0, box, stop,
                                               IsolatedPdfReading::Damage::drawn).picture;
        if (page.isNull())
            return std::nullopt;
        return page;
    }
    case FileCategory::video:
    case FileCategory::audio:
        // Runs before videoFrame, which hands TemporaryRoot::path() to the process it starts.
        TemporaryRoot::secure();
        // For audio, cover is true, so the attached picture is taken instead of a video frame.
        return videoFrame(path, side, file.category == FileCategory::audio, stop);
    case FileCategory::document:
    case FileCategory::presentation:
    case FileCategory::spreadsheet:
        // A picture carried inside the package comes first; a drawn page of its text is the
        // fallback.
        if (std::optional<QImage> carried = IsolatedReading::packagePicture(path, box, stop))
            return carried;
        return readPage(file, side, stop);
    case FileCategory::ebook:
    case FileCategory::subtitle:
    case FileCategory::archive:
        return readPage(file, side, stop);
    default:
        return std::nullopt;
    }
}

// The desktop's picture of the file: one a file manager made already, read without running
// anything, else one an installed thumbnailer draws behind the worker's walls.
std::optional<QImage> desktopPicture(const FileInfo& file, int side, std::stop_token stop)
{
    const QString path = file.path();
    const QSize box(side, side);
    // A cached thumbnail is used only if it decodes; otherwise the thumbnailer path below is
    // tried.
    if (const std::optional<QString> cached = ThumbnailCache::validThumbnail(path, side)) {
        if (std::optional<QImage> picture = IsolatedReading::picture(*cached, box, true, true, stop))
            return picture;
    }
    if (stop.stop_requested())
        return std::nullopt;
    // By the name alone: the file's bytes are read behind the walls only.
    static const QMimeDatabase types;
    // MatchExtension keeps the lookup from opening the file.
    const QMimeType type = types.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // librsvg opened by the file's path draws what an SVG includes from the files beside it;
    // our own decoder draws SVGs from their bytes alone.
    if (type.inherits(QStringLiteral("image/svg+xml")) || type.inherits(QStringLiteral("image/svg+xml-compressed")))
        return std::nullopt;
    // The first thumbnailer registered for the type, from those installed, is run through
    // IsolatedReading.
    if (const std::optional<Thumbnailers::Thumbnailer> thumbnailer = Thumbnailers::forType(Thumbnailers::installed(), type))
        return IsolatedReading::thumbnailerPicture(path, thumbnailer->exec, box, stop);
    return std::nullopt;
}

} // namespace

QStringList centreFrameArguments(const QString& path, int side, double seconds, bool cover)
{
    QStringList arguments{"-nostdin", "-hide_banner", "-loglevel", "error"};
    // The seek is given only for a positive time, with three decimals: 1 becomes "1.000".
    if (seconds > 0)
        arguments += {"-ss", QString::number(seconds, 'f', 3)};
    // A side below 1 is raised to 1 so the scale filter gets a valid size.
    const QString size = QString::number(std::max(side, 1));
    // A cover is the audio file's attached picture, which "V" leaves out.
    return arguments + ffmpegInputArgs(path, std::nullopt)
        + QStringList{"-map", cover ? "0:v:0" : "0:V:0", "-an", "-sn", "-frames:v", "1", "-vf",
                      "scale=" + size + ":" + size + ":force_original_aspect_ratio=decrease",
                      "-c:v", "ppm", "-f", "image2pipe", "pipe:1"};
}

QImage pagePicture(const IsolatedDocumentReading::Preview& preview, int side)
{
    // Sides under 8 leave too little room for a sheet and text, so a null image is returned.
    if (side < 8)
        return {};
    const int height = side;
    // A portrait sheet: side 100 gives 77×100 pixels, a margin of 7 and a font of 6 pixels (side /
    // 16, at least 4).
    const int width = int(std::lround(side * 0.77));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF sheet(0.5, 0.5, width - 1.0, height - 1.0);
    painter.setPen(QPen(QColor(0, 0, 0, 60), 1));
    painter.setBrush(Qt::white);
    painter.drawRect(sheet);
    const double margin = std::max(2.0, side * 0.07);
    const QRectF text = sheet.adjusted(margin, margin, -margin, -margin);
    // The clip keeps wrapped text that overflows the last line inside the text box.
    painter.setClipRect(text);
    QFont font = painter.font();
    font.setPixelSize(std::max(4, side / 16));
    // Draws the words wrapped in the room left below y, then moves y down by the height used, at
    // least one font line, plus a gap of 30% of the font size.
    const auto write = [&](const QString& words, bool bold, double& y) {
        QFont look = font;
        look.setBold(bold);
        painter.setFont(look);
        const QRectF room(text.left(), y, text.width(), text.bottom() - y);
        QRectF used;
        painter.drawText(room, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, words, &used);
        y += std::max(used.height(), double(font.pixelSize())) + font.pixelSize() * 0.3;
    };
    painter.setPen(QColor(0x33, 0x33, 0x33));
    double y = text.top();
    // A title the text begins with anyway is written once.
    if (!preview.title.isEmpty()
        && (preview.blocks.isEmpty() || preview.blocks.first().text.trimmed() != preview.title.trimmed()))
        write(preview.title, true, y);
    for (const IsolatedDocumentReading::Block& block : preview.blocks) {
        if (y >= text.bottom())
            break;
        using Kind = IsolatedDocumentReading::Block::Kind;
        switch (block.kind) {
        case Kind::table:
            // Cells are joined by three spaces and the first row is bold; rows stop once y reaches
            // the bottom.
            for (qsizetype r = 0; r < block.rows.size() && y < text.bottom(); ++r)
                write(block.rows[r].join(QStringLiteral("   ")), r == 0, y);
            break;
        case Kind::rule:
            painter.drawLine(QPointF(text.left(), y + 1), QPointF(text.right(), y + 1));
            y += font.pixelSize() * 0.6;
            break;
        case Kind::listItem:
            write(QStringLiteral("\u2022 ") + block.text, false, y);
            break;
        default:
            // Long blocks are cut to 2000 characters before wrapping, and headings are bold.
            write(block.text.left(2000), block.kind == Kind::heading, y);
            break;
        }
    }
    return image;
}

QImage drawnFileIcon(FileCategory category, const QString& label, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // A side of zero or less returns the empty image before a painter is opened on it.
    if (side <= 0)
        return image;
    const CategoryLook look = lookOf(category);
    const QColor color = QColor::fromRgba(look.color);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // All geometry is laid out on a 96-unit grid and scaled by s, so side 48 halves every
    // coordinate.
    const double s = side / 96.0;

    if (category == FileCategory::folder) {
        // A filled folder in a warm colour with a dark edge: an outline in the category's blue
        // would vanish on the wheel's blue centre.
        const QColor body(0xFF, 0xC9, 0x5C);
        const QColor edge(0x9A, 0x6A, 0x12);
        QPainterPath back;
        back.moveTo(10 * s, 24 * s);
        back.lineTo(10 * s, 16 * s);
        back.quadTo(10 * s, 12 * s, 14 * s, 12 * s);
        back.lineTo(36 * s, 12 * s);
        back.lineTo(44 * s, 20 * s);
        back.lineTo(82 * s, 20 * s);
        back.quadTo(86 * s, 20 * s, 86 * s, 24 * s);
        back.lineTo(86 * s, 30 * s);
        back.lineTo(10 * s, 30 * s);
        back.closeSubpath();
        painter.setPen(QPen(edge, 2 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(body.darker(112));
        painter.drawPath(back);
        QPainterPath front;
        front.addRoundedRect(QRectF(10 * s, 28 * s, 76 * s, 56 * s), 5 * s, 5 * s);
        painter.setBrush(body);
        painter.drawPath(front);
        return image;
    }

    // A sheet with a folded corner, the category's symbol on it and the format's name below.
    const QRectF sheet(16 * s, 6 * s, 64 * s, 84 * s);
    const double fold = 18 * s;
    QPainterPath outline;
    outline.moveTo(sheet.left(), sheet.top());
    outline.lineTo(sheet.right() - fold, sheet.top());
    outline.lineTo(sheet.right(), sheet.top() + fold);
    outline.lineTo(sheet.right(), sheet.bottom());
    outline.lineTo(sheet.left(), sheet.bottom());
    outline.closeSubpath();
    painter.setPen(QPen(color.darker(115), 2 * s));
    painter.setBrush(QColor(250, 250, 252));
    painter.drawPath(outline);
    QPainterPath corner;
    corner.moveTo(sheet.right() - fold, sheet.top());
    corner.lineTo(sheet.right() - fold, sheet.top() + fold);
    corner.lineTo(sheet.right(), sheet.top() + fold);
    corner.closeSubpath();
    painter.setBrush(color.lighter(160));
    painter.drawPath(corner);

    // Below 32 pixels there is no label band, and the symbol sits lower, at 30 units from the top
    // instead of 22.
    const bool withLabel = !label.isEmpty() && side >= 32;
    const QRectF symbolBox(sheet.center().x() - 17 * s, sheet.top() + (withLabel ? 22 : 30) * s, 34 * s, 34 * s);
    paintSymbol(painter, QString::fromLatin1(look.symbol), symbolBox, color);
    if (withLabel) {
        const QRectF band(sheet.left() + 5 * s, sheet.bottom() - 24 * s, sheet.width() - 10 * s, 16 * s);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(band, 4 * s, 4 * s);
        QFont font;
        font.setBold(true);
        font.setPixelSize(std::max(1, int(11 * s)));
        // The label is elided on the right to fit the band less 4 units of padding.
        const QString text = QFontMetricsF(font).elidedText(label, Qt::ElideRight, band.width() - 4 * s);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(band, Qt::AlignCenter, text);
    }
    return image;
}

std::optional<QImage> fileIcon(const FileInfo& file, int side)
{
    if (side <= 0)
        return std::nullopt;
    // Names run from the type's own icon name to its category's, so the theme is asked for the
    // most specific one first; a folder asks only for "folder".
    QStringList names;
    if (file.isDirectory) {
        names.append(QStringLiteral("folder"));
    } else {
        const QString type = file.contentType.value_or(file.format ? file.format->mimeType : QString());
        if (!type.isEmpty())
            names.append(QString(type).replace(QLatin1Char('/'), QLatin1Char('-')));
        names.append(genericIconName(file.category));
    }
    if (std::optional<QImage> icon = themeIcon(names, side))
        return icon;
    const FileCategory category = file.isDirectory ? FileCategory::folder : file.category;
    const QString label = labelOf(file);
    // Drawn icons are cached by category, label and side, and the table is dropped once it passes
    // 100 entries; like themeIcon, this is for the main thread.
    static QHash<QString, QImage> drawings;
    const QString key = toString(category) + QLatin1Char('|') + label + QLatin1Char('|') + QString::number(side);
    if (const auto it = drawings.constFind(key); it != drawings.constEnd())
        return *it;
    // Drawn at twice the size, for screens that count two pixels to a point.
    QImage drawn = drawnFileIcon(category, label, side * 2);
    // With a device pixel ratio of 2, the image drawn at twice the side lays out at side logical
    // pixels.
    drawn.setDevicePixelRatio(2);
    if (drawings.size() > 100)
        drawings.clear();
    drawings.insert(key, drawn);
    return drawn;
}

void loadThumbnail(const FileInfo& file, int side, std::stop_token stop, std::function<void(QImage)> done)
{
    // A pipe or device is never read, and a name that is not UTF-8 would read another file.
    if (file.isPromise || file.isDirectory || side <= 0 || InputFile::refusedFileMessage(file)) {
        // Refused cases answer at once through done with a null image, before any background work
        // starts.
        done(QImage());
        return;
    }
    runInBackground([file, side, stop, done = std::move(done)] {
        std::optional<QImage> picture;
        try {
            // The desktop's picture is tried first; the file's own content is read only when that
            // gives nothing and no stop was asked for.
            picture = desktopPicture(file, side, stop);
            if (!picture && !stop.stop_requested())
                picture = contentPicture(file, side, stop);
        } catch (const std::exception& error) {
            // The icon stays.
            qCDebug(wheelLog) << "No picture of" << file.name << ":" << error.what();
        }
        // Once a stop is asked for, done is never called, so a caller that stops must not wait for
        // it; otherwise done receives the picture or a null image.
        if (!stop.stop_requested())
            done(picture.value_or(QImage()));
    });
}

} // namespace qv
