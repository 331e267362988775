/*
 * Helpers shared by the media operations. They require the probed streams, check trim lengths and
 * compression results, build FFmpeg encoder arguments, and choose the audio target or container
 * that keeps the input's format. ownMuxers maps a format id to an FFmpeg muxer name and serves
 * muxerForFile, muxerForStreams and soundContainerIsWritable. muxerForStreams falls back to
 * muxerForFile whenever its 3GP cases do not apply.
 */
#include "engines/media/MediaRoutines.h"

#include "engines/media/arguments/EncoderArguments.h"
#include "engines/media/arguments/StreamCopyArguments.h"
#include "model/errors/EngineError.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace qv {

VideoStreamInfo requireVideo(const MediaInfo& info)
{
    if (!info.video)
        throw EngineError(QStringLiteral("This file has no video"));
    return *info.video;
}

AudioStreamInfo requireAudio(const MediaInfo& info)
{
    if (!info.audio)
        throw EngineError(QStringLiteral("This file has no audio"));
    return *info.audio;
}

void checkCompressed(const QUrl& output, const FileInfo& input, const OperationContext& context)
{
    const QFileInfo file(output.toLocalFile());
    // The size is -1 when the output is missing or is not a regular file, which leads to the throw
    // below.
    const qint64 size = file.exists() && file.isFile() ? file.size() : -1;
    // An input of unknown or zero size gives nothing to compare against: no note and no throw.
    if (input.size <= 0)
        return;
    if (size >= 1 && size < input.size) {
        // Whole numbers: 710 of 1000 bytes is 29 % smaller, not 28.999...
        const qint64 percent = (input.size - size) * 100 / input.size;
        if (context.notes)
            context.notes->addMessage(QString::number(percent) + QStringLiteral(" % smaller"));
        return;
    }
    // Reached for an output that is missing, empty, or at least as large as the input.
    throw EngineError(QStringLiteral("Already as small as it gets"));
}

QStringList encoderArgs(const MediaInfo& info)
{
    QStringList args;
    // Only an HEVC source keeps HEVC. Every other codec, and a file without video, gets H.264 at
    // the high preset.
    if (info.video && info.video->codec == QLatin1String("hevc"))
        args = hevcEncoderArgs(info, QualityPreset::high);
    else
        args = h264EncoderArgs(videoBitrate(info, QualityPreset::high, std::nullopt));
    if (!info.audio) {
        args << "-an";
    } else {
        // The bitrate is in kbit/s: unknown gives 192, 64 is raised to 96, and 320 is cut to 192.
        const int bitrate = std::clamp(info.audio->bitrate.value_or(192), 96, 192);
        args << "-c:a" << "aac" << "-b:a" << QString::number(bitrate) + QLatin1Char('k');
    }
    return args;
}

AudioTarget audioTargetForFile(const FileInfo& input)
{
    if (!input.format)
        return AudioTarget::m4a;
    const QString& id = input.format->id;
    // Any format id not in this list, an unknown format included, gives m4a.
    static const QList<AudioTarget> kept{AudioTarget::mp3, AudioTarget::wav, AudioTarget::aiff,
                                         AudioTarget::flac, AudioTarget::ogg, AudioTarget::opus,
                                         AudioTarget::caf, AudioTarget::m4r};
    for (AudioTarget target : kept)
        if (audioTargetRawValue(target) == id)
            return target;
    return AudioTarget::m4a;
}

namespace {

const QHash<QString, QString>& ownMuxers()
{
    // Several ids share one muxer: m4v and 3gp write through mp4, m4a and m4r through ipod, and
    // wma and wmv through asf.
    static const QHash<QString, QString> muxers{
        {"mov", "mov"},      {"mp4", "mp4"},   {"m4v", "mp4"},  {"3gp", "mp4"},   {"mkv", "matroska"},
        {"webm", "webm"},    {"avi", "avi"},   {"ts", "mpegts"}, {"flv", "flv"},  {"mpg", "mpeg"},
        {"m4a", "ipod"},     {"m4r", "ipod"},  {"mp3", "mp3"},  {"wav", "wav"},   {"aiff", "aiff"},
        {"flac", "flac"},    {"ogg", "ogg"},   {"opus", "opus"}, {"caf", "caf"},   {"wma", "asf"},
        {"ac3", "ac3"},      {"dts", "dts"},   {"amr", "amr"},   {"mka", "matroska"}, {"wv", "wv"},
        {"aac", "adts"},     {"ogv", "ogg"},   {"wmv", "asf"}};
    return muxers;
}

} // namespace

void requireLongEnoughPart(double seconds, std::optional<double> fileSeconds)
{
    // Shorter asks (a script's, a few samples) make no file anyone can play.
    const double shortest = std::max(0.001, std::min(0.5, 0.25 * fileSeconds.value_or(seconds)));
    // With a 1 s file, the shortest part is 0.25 s; with a 10 s file, min(0.5, 2.5) = 0.5 s; with
    // a 0.002 s file, 0.0005 is raised to 0.001. Without a file length, the asked seconds stand
    // in. The 1e-9 absorbs rounding so an exact minimum passes.
    if (seconds < shortest - 1e-9)
        throw EngineError(QStringLiteral("The trimmed part is too short"),
                          QStringLiteral("%1 s asked, %2 s at least").arg(seconds).arg(shortest));
}

QString muxerForFile(const FileInfo& input)
{
    if (!input.format)
        return QStringLiteral("matroska");
    // An id missing from the table also gives Matroska.
    return ownMuxers().value(input.format->id, QStringLiteral("matroska"));
}

QString muxerForStreams(const FileInfo& input, const MediaInfo& info)
{
    static const QStringList video{"h263", "mpeg4", "h264"};
    static const QStringList sound{"aac", "amr_nb", "amr_wb"};
    // A missing video or audio stream counts as fitting, and so does an empty subtitle list; any
    // other subtitle codec than mov_text rules the 3GP writer out.
    const bool fits = (!info.video || video.contains(info.video->codec))
        && (!info.audio || sound.contains(info.audio->codec))
        && std::all_of(info.subtitleCodecs.begin(), info.subtitleCodecs.end(),
                       [](const QString& codec) { return codec == QLatin1String("mov_text"); });
    if (!input.format || !fits)
        return muxerForFile(input);
    const QString& id = input.format->id;
    // A voice memo (AMR alone) is a 3GP as much as a phone's clip is.
    if (id == QLatin1String("3gp"))
        return input.ext == QLatin1String("3g2") ? QStringLiteral("3g2") : QStringLiteral("3gp");
    // A phone's 3GP renamed .mp4 or .m4a: the MP4 writers hold neither H.263 nor AMR, the 3GP
    // writer holds what it held before under the same name.
    const bool phoneOnly = (info.video && info.video->codec == QLatin1String("h263"))
        || (info.audio && info.audio->codec.startsWith(QLatin1String("amr")));
    // For example, an m4a of AMR audio gives 3gp, while an m4a of AAC audio goes on to
    // muxerForFile and gets ipod.
    static const QStringList mpeg4{"mp4", "m4v", "m4a", "m4r"};
    if (phoneOnly && mpeg4.contains(id))
        return QStringLiteral("3gp");
    return muxerForFile(input);
}

bool soundContainerIsWritable(const FileInfo& input)
{
    // Monkey's Audio, Musepack, DSD and the like have no FFmpeg muxer: a copy of their streams
    // would have to change format under the same name.
    return input.format && ownMuxers().contains(input.format->id);
}

void noteSubtitlesLeftOut(const QString& muxer, const MediaInfo& info, const OperationContext& context)
{
    // Without a notes sink, or when the muxer holds every subtitle, nothing is added.
    if (context.notes && subtitlesLeftOut(muxer, info.subtitleCodecs))
        context.notes->addMessage(captionsLeftOutNote);
}

} // namespace qv
