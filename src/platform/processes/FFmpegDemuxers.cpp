#include "platform/processes/FFmpegDemuxers.h"

#include "model/files/FileFormat.h"

#include <QHash>
#include <QRegularExpression>

namespace qv {

namespace {

// A demuxer's first name, as FFmpeg lists it ("mov" for "mov,mp4,m4a,3gp,3g2,mj2"). The mov
// demuxer opens a track's external data only when told to (enable_drefs, off by default).
const QHash<QString, QStringList>& demuxersByFormat()
{
    static const QHash<QString, QStringList> demuxers{
        {"mp4", {"mov"}},
        {"mov", {"mov"}},
        {"m4v", {"mov"}},
        {"3gp", {"mov"}},
        {"m4a", {"mov"}},
        {"m4r", {"mov"}},
        {"mkv", {"matroska"}},
        {"webm", {"matroska"}},
        {"mka", {"matroska"}},
        {"avi", {"avi"}},
        {"wmv", {"asf"}},
        {"wma", {"asf"}},
        {"flv", {"flv", "live_flv"}},
        {"ts", {"mpegts"}},
        {"ogv", {"ogg"}},
        {"ogg", {"ogg"}},
        {"opus", {"ogg"}},
        {"mxf", {"mxf"}},
        // A program stream, or an elementary one (.m2v).
        {"mpg", {"mpeg", "mpegvideo"}},
        {"mp3", {"mp3"}},
        {"aac", {"aac"}},
        {"wav", {"wav"}},
        {"aiff", {"aiff"}},
        {"caf", {"caf"}},
        {"flac", {"flac"}},
        {"ape", {"ape"}},
        {"ac3", {"ac3", "eac3"}},
        {"dts", {"dts", "dtshd"}},
        {"amr", {"amr", "amrnb", "amrwb"}},
        {"wv", {"wv"}},
    };
    return demuxers;
}

QString joined(const QStringList& names)
{
    QStringList unique = names;
    unique.removeDuplicates();
    return unique.join(QLatin1Char(','));
}

} // namespace

QStringList ffmpegDemuxersOfFormat(const QString& formatId)
{
    return demuxersByFormat().value(formatId);
}

const QStringList& ffmpegContentTypeDemuxers()
{
    // The audio and video types of the MIME database that the catalogue lists under no name of
    // its own, and that FFmpeg reads from the one file: Sun audio, DSD, GSM, tracker modules,
    // Musepack, True Audio, Creative Voice, RealMedia, Audible, DV, Bink, Smacker, Vivo, FLIC,
    // Motion JPEG, Nullsoft video. Never a playlist type (M3U, PLS, ASX): those name other files.
    static const QStringList demuxers{"au",   "iff", "dsf", "gsm", "libopenmpt", "mpc",  "mpc8", "tta",
                                      "voc",  "rm",  "aa",  "aax", "dv",         "bink", "smk",  "vivo",
                                      "flic", "mjpeg", "nsv"};
    return demuxers;
}

const QStringList& ffmpegSinglePictureDemuxers()
{
    // Each reads the one picture it is given; image2 is left out, as it opens a name's numbered
    // siblings, and svg_pipe, as a drawing may name other files.
    static const QStringList demuxers{
        "gif",         "gif_pipe",    "apng",       "png_pipe",   "jpeg_pipe",    "jpegls_pipe", "jpegxl_pipe",
        "webp_pipe",   "bmp_pipe",    "tiff_pipe",  "psd_pipe",   "qoi_pipe",     "dds_pipe",    "dpx_pipe",
        "exr_pipe",    "j2k_pipe",    "pam_pipe",   "pbm_pipe",   "pgm_pipe",     "ppm_pipe",    "pfm_pipe",
        "pcx_pipe",    "sgi_pipe",    "sunrast_pipe", "xbm_pipe", "xpm_pipe",     "xwd_pipe",    "mov"};
    return demuxers;
}

const QString& ffmpegMediaDemuxers()
{
    static const QString list = [] {
        QStringList names;
        for (const FileFormat& format : formatCatalogue()) {
            if (format.category == FileCategory::audio || format.category == FileCategory::video)
                names += ffmpegDemuxersOfFormat(format.id);
        }
        // Pictures too: a still or an animation becomes a video, and the probe reads it first.
        return joined(names + ffmpegContentTypeDemuxers() + ffmpegSinglePictureDemuxers());
    }();
    return list;
}

const QString& ffmpegPictureDemuxers()
{
    static const QString list = joined(ffmpegSinglePictureDemuxers());
    return list;
}

QString ffmpegRefusedDemuxer(const QString& log)
{
    static const QRegularExpression refused(QStringLiteral(R"(\[([A-Za-z0-9_]+)[A-Za-z0-9_,]* @ 0x[0-9A-Fa-f]+\] Format not on whitelist)"));
    return refused.match(log).captured(1);
}

} // namespace qv
