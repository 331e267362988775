/*
 * Maps the video and audio output targets to the file extensions, labels, FFmpeg muxer names,
 * audio maps and sample rates that argument building needs. It also decides from a probed
 * MediaInfo whether a conversion may copy streams instead of re-encoding. Per-container codec
 * lists act as allow-lists: canCopyStreams checks the source's video codec and its one probed
 * audio codec against them, subtitleArgs checks subtitle codecs against the text list, and
 * audioCopyContainer pairs an audio codec with the names that hold it unchanged. Every table is a
 * function-local static, built on first call and returned by reference.
 */
#include "engines/media/arguments/MediaTargets.h"

#include <cstdlib>

namespace qv {

namespace {

// Read only by canCopyStreams in this file, for the WebM target.
const QStringList& webmVideoCodecs()
{
    static const QStringList codecs{"vp8", "vp9", "av1"};
    return codecs;
}

const QStringList& webmAudioCodecs()
{
    static const QStringList codecs{"opus", "vorbis"};
    return codecs;
}

const QStringList& aviVideoCodecs()
{
    static const QStringList codecs{"mpeg4", "mjpeg", "msmpeg4v3"};
    return codecs;
}

const QStringList& aviAudioCodecs()
{
    static const QStringList codecs{"mp3", "ac3", "pcm_s16le"};
    return codecs;
}

// A prefix match, so the MOV and MKV rules accept any PCM sample format, including ones absent
// from the MKV list.
bool isPCM(const QString& codec)
{
    return codec.startsWith(QLatin1String("pcm"));
}

} // namespace

const QList<VideoTarget>& allVideoTargets()
{
    static const QList<VideoTarget> targets{VideoTarget::mp4,  VideoTarget::mov,  VideoTarget::mkv,
                                            VideoTarget::webm, VideoTarget::avi,  VideoTarget::gif,
                                            VideoTarget::webp, VideoTarget::hevc, VideoTarget::prores};
    return targets;
}

// hevc and prores have no container of their own and write .mp4 and .mov; the trailing return only
// covers a value outside the enum.
QString videoTargetFileExtension(VideoTarget target)
{
    switch (target) {
    case VideoTarget::mp4: return QStringLiteral("mp4");
    case VideoTarget::mov: return QStringLiteral("mov");
    case VideoTarget::mkv: return QStringLiteral("mkv");
    case VideoTarget::webm: return QStringLiteral("webm");
    case VideoTarget::avi: return QStringLiteral("avi");
    case VideoTarget::gif: return QStringLiteral("gif");
    case VideoTarget::webp: return QStringLiteral("webp");
    case VideoTarget::hevc: return QStringLiteral("mp4");
    case VideoTarget::prores: return QStringLiteral("mov");
    }
    return {};
}

// hevc and prores would otherwise read as MP4 and MOV, so they get their own labels; any other
// target is its extension upper-cased, e.g. webm gives WEBM.
QString videoTargetLabel(VideoTarget target)
{
    switch (target) {
    case VideoTarget::hevc: return QStringLiteral("HEVC");
    case VideoTarget::prores: return QStringLiteral("PRORES");
    default: return videoTargetFileExtension(target).toUpper();
    }
}

// The name given to -f; only Matroska differs from its extension, so hevc gives mp4 and prores
// gives mov.
QString videoTargetMuxer(VideoTarget target)
{
    switch (target) {
    case VideoTarget::mkv: return QStringLiteral("matroska");
    default: return videoTargetFileExtension(target);
    }
}

// True for the targets whose container is MP4 or MOV, hevc and prores included.
bool videoTargetAddsFaststart(VideoTarget target)
{
    return target == VideoTarget::mp4 || target == VideoTarget::mov || target == VideoTarget::hevc
        || target == VideoTarget::prores;
}

// The audio -map: WebM and AVI keep only the first audio stream, GIF and WebP none, any other
// target all of them; the trailing '?' lets a source without sound pass.
std::optional<QString> videoTargetAudioMapping(VideoTarget target)
{
    switch (target) {
    case VideoTarget::webm:
    case VideoTarget::avi: return QStringLiteral("0:a:0?");
    case VideoTarget::gif:
    case VideoTarget::webp: return std::nullopt;
    default: return QStringLiteral("0:a?");
    }
}

const QList<AudioTarget>& allAudioTargets()
{
    static const QList<AudioTarget> targets{AudioTarget::mp3,  AudioTarget::m4a,  AudioTarget::alac,
                                            AudioTarget::wav,  AudioTarget::aiff, AudioTarget::flac,
                                            AudioTarget::ogg,  AudioTarget::opus, AudioTarget::caf,
                                            AudioTarget::m4r};
    return targets;
}

QString audioTargetRawValue(AudioTarget target)
{
    // Indexed by the enum's integer value, so this list must keep the enum's order and length.
    static const QStringList values{"mp3", "m4a", "alac", "wav", "aiff", "flac", "ogg", "opus", "caf", "m4r"};
    return values.at(static_cast<int>(target));
}

// A linear search back through audioTargetRawValue; matching is exact and case-sensitive, and
// unknown text gives nothing.
std::optional<AudioTarget> audioTargetFromText(const QString& text)
{
    for (AudioTarget target : allAudioTargets())
        if (audioTargetRawValue(target) == text)
            return target;
    return std::nullopt;
}

// ALAC is written to an .m4a file; each other target's extension is its raw value.
QString audioTargetFileExtension(AudioTarget target)
{
    return target == AudioTarget::alac ? QStringLiteral("m4a") : audioTargetRawValue(target);
}

bool audioTargetIsLossless(AudioTarget target)
{
    return target == AudioTarget::alac || target == AudioTarget::wav || target == AudioTarget::aiff
        || target == AudioTarget::flac || target == AudioTarget::caf;
}

// Snaps a source rate to one the target takes: Opus, MP3, M4A and M4R use the nearest listed rate,
// FLAC halves until it fits, and any other target keeps the rate. Example: 44100 Hz to Opus is
// 3900 from 48000 but 20100 from 24000, so 48000.
int audioTargetSampleRate(AudioTarget target, int rate)
{
    static const QList<int> opus{8000, 12000, 16000, 24000, 48000};
    static const QList<int> mp3{8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    static const QList<int> aac{7350,  8000,  11025, 12000, 16000, 22050, 24000,
                                32000, 44100, 48000, 64000, 88200, 96000};
    const QList<int>* rates = nullptr;
    switch (target) {
    case AudioTarget::opus: rates = &opus; break;
    case AudioTarget::mp3: rates = &mp3; break;
    case AudioTarget::m4a:
    case AudioTarget::m4r: rates = &aac; break;
    case AudioTarget::flac: {
        // FLAC holds rates up to 655350 Hz: DSD128's 705.6 kHz, decimated, is halved.
        int fitted = rate;
        while (fitted > 655350)
            fitted /= 2;
        return fitted;
    }
    default: return rate;
    }
    // Replacing on ties (<=) makes an equal distance pick the higher rate: 10000 Hz to Opus is
    // 2000 from both 8000 and 12000 and gives 12000. The qint64 casts keep the subtraction from
    // overflowing int.
    int best = rates->first();
    for (int candidate : *rates)
        if (std::abs(qint64(candidate) - rate) <= std::abs(qint64(best) - rate))
            best = candidate;
    return best;
}

// The video codecs an MP4 copy accepts; these and the lists below are compared with the probe's
// codec names.
const QStringList& mp4VideoCodecs()
{
    static const QStringList codecs{"h264", "hevc", "av1", "mpeg4"};
    return codecs;
}

const QStringList& movVideoCodecs()
{
    static const QStringList codecs{"h264", "hevc", "prores", "mjpeg", "mpeg4"};
    return codecs;
}

const QStringList& mkvVideoCodecs()
{
    static const QStringList codecs{"h264",  "hevc",   "av1",   "vp8",       "vp9",  "mpeg4", "mpeg2video",
                                    "prores", "mjpeg", "theora", "msmpeg4v3", "wmv3", "vc1",   "h263"};
    return codecs;
}

const QStringList& mp4AudioCodecs()
{
    static const QStringList codecs{"aac", "mp3", "alac", "ac3", "eac3"};
    return codecs;
}

const QStringList& mkvAudioCodecs()
{
    // Together with isPCM, so any pcm_ codec passes for MKV, not only the three listed.
    static const QStringList codecs{"aac",  "mp3", "opus",      "vorbis",    "flac",      "ac3",    "eac3", "alac",
                                    "dts",  "mp2", "pcm_s16le", "pcm_s24le", "pcm_f32le", "truehd", "wmav2"};
    return codecs;
}

// Text subtitle codecs; a single subtitle stream outside this list makes subtitleArgs drop every
// subtitle.
const QStringList& textSubtitleCodecs()
{
    static const QStringList codecs{"subrip", "srt", "ass", "ssa", "webvtt", "mov_text", "text"};
    return codecs;
}

// No video stream means no copy. Only the probe's one audio codec is checked, and with no audio
// the audio rule holds. hevc needs an HEVC source; GIF, WebP and ProRes always re-encode.
bool canCopyStreams(const MediaInfo& info, VideoTarget target)
{
    if (!info.video)
        return false;
    const QString& video = info.video->codec;
    const std::optional<QString> audio =
        info.audio ? std::optional<QString>(info.audio->codec) : std::nullopt;
    // Debian's Matroska, WebM and AVI muxers drop the display rotation: re-encoding stands the
    // picture upright instead of leaving it sideways.
    const bool rotated = info.video->rotation % 360 != 0;
    switch (target) {
    case VideoTarget::mp4:
        return mp4VideoCodecs().contains(video) && (!audio || mp4AudioCodecs().contains(*audio));
    case VideoTarget::mov:
        return movVideoCodecs().contains(video)
            && (!audio || mp4AudioCodecs().contains(*audio) || isPCM(*audio));
    case VideoTarget::mkv:
        return !rotated && mkvVideoCodecs().contains(video)
            && (!audio || mkvAudioCodecs().contains(*audio) || isPCM(*audio));
    case VideoTarget::webm:
        return !rotated && webmVideoCodecs().contains(video)
            && (!audio || webmAudioCodecs().contains(*audio));
    case VideoTarget::avi:
        return !rotated && aviVideoCodecs().contains(video)
            && (!audio || aviAudioCodecs().contains(*audio));
    case VideoTarget::hevc:
        return video == QLatin1String("hevc") && (!audio || mp4AudioCodecs().contains(*audio));
    case VideoTarget::gif:
    case VideoTarget::webp:
    case VideoTarget::prores: return false;
    }
    return false;
}

// Empty unless every subtitle stream is text. MP4, MOV and hevc convert all of them to mov_text;
// MKV copies when every codec is copyable and otherwise converts all to srt (one mov_text or text
// stream forces this); any other target drops subtitles.
QStringList subtitleArgs(const MediaInfo& info, VideoTarget target)
{
    if (info.subtitleCodecs.isEmpty())
        return {};
    for (const QString& codec : info.subtitleCodecs)
        if (!textSubtitleCodecs().contains(codec))
            return {};
    switch (target) {
    case VideoTarget::mp4:
    case VideoTarget::mov:
    case VideoTarget::hevc: return {"-map", "0:s?", "-c:s", "mov_text"};
    case VideoTarget::mkv: {
        static const QStringList copyable{"subrip", "srt", "ass", "ssa", "webvtt"};
        bool copy = true;
        for (const QString& codec : info.subtitleCodecs)
            copy = copy && copyable.contains(codec);
        return {"-map", "0:s?", "-c:s", copy ? QStringLiteral("copy") : QStringLiteral("srt")};
    }
    default: return {};
    }
}

// AAC and ALAC get m4a with ipod, Vorbis ogg for both, and the listed codecs their own name twice.
// Any other codec, PCM formats outside the five listed included, gets nothing.
std::optional<AudioCopyContainer> audioCopyContainer(const QString& codec)
{
    if (codec == QLatin1String("aac") || codec == QLatin1String("alac"))
        return AudioCopyContainer{"m4a", "ipod"};
    if (codec == QLatin1String("vorbis"))
        return AudioCopyContainer{"ogg", "ogg"};
    static const QStringList sameName{"mp3", "opus", "flac", "ac3", "eac3"};
    if (sameName.contains(codec))
        return AudioCopyContainer{codec, codec};
    // A phone's AMR: FFmpeg's AMR writer keeps every frame, where its decoder of a 3GP's packets
    // of many frames reads only the first of each.
    if (codec == QLatin1String("amr_nb") || codec == QLatin1String("amr_wb"))
        return AudioCopyContainer{"amr", "amr"};
    static const QStringList wav{"pcm_s16le", "pcm_s24le", "pcm_s32le", "pcm_f32le", "pcm_u8"};
    if (wav.contains(codec))
        return AudioCopyContainer{"wav", "wav"};
    return std::nullopt;
}

} // namespace qv
