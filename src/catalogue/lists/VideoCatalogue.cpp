/*
 * Builds the video entries of the catalogue. Each video target becomes a conversion recipe that
 * ffmpeg runs on the video lane. Each audio target becomes an extraction that is offered only for
 * videos that may hold sound. The list is built once, on first use, and the video tools are
 * appended after the conversions, so entries appear in the order written here.
 */
#include "catalogue/lists/VideoCatalogue.h"

#include "catalogue/adapters/MediaWorkAdapter.h"
#include "catalogue/lists/AudioCatalogue.h"
#include "catalogue/lists/FileTests.h"
#include "catalogue/tools/ConversionRecipe.h"
#include "catalogue/tools/MediaTools.h"
#include "engines/media/MediaRun.h"

namespace qv {

OperationDescriptor makeVideoConversion(VideoTarget target)
{
    ConversionRecipe recipe;
    recipe.categories = {FileCategory::video};
    recipe.target = videoTargetLabel(target).toLower();
    recipe.title = videoTargetLabel(target);
    recipe.outputExtension = videoTargetFileExtension(target);
    recipe.engine = EngineID::of(EngineID::Kind::ffmpeg);
    recipe.lane = JobLane::video;
    // GIF and WebP get no option fields. Every other target offers preset, codec, maximum
    // resolution and audio bitrate.
    if (target != VideoTarget::gif && target != VideoTarget::webp)
        recipe.optionFields = {OptionField::videoPreset, OptionField::videoCodec, OptionField::maxResolution,
                               OptionField::audioBitrate};
    recipe.run = singleOutputAdapter(
        [target](const QUrl&, const OperationContext& context, OutputPlanner& planner, Progress& progress) {
            // Only the first file of the context is converted, and the same work object is used
            // for reading the sound and for the conversion.
            const MediaWork work = mediaWork(planner, progress);
            // A GIF or an animated WebP leaves the sound out.
            if (target == VideoTarget::gif || target == VideoTarget::webp)
                return convertVideo(context.files.first(), target, context, work);
            // For targets that keep sound, the file passes through withSoundReadWhole before
            // conversion. GIF and WebP skip that step because they drop the sound anyway.
            return convertVideo(withSoundReadWhole(context.files.first(), context, work), target, context, work);
        });
    return makeConversionDescriptor(recipe);
}

const QList<OperationDescriptor>& videoDescriptors()
{
    // This is a function-local static, so the list is built once, on the first call, and every
    // later call returns the same list.
    static const QList<OperationDescriptor> list = [] {
        using V = VideoTarget;
        using A = AudioTarget;
        // A video's sound as an audio file: not offered for a video known to be silent.
        const auto sound = [](A target) {
            OperationDescriptor d = makeAudioConversion(target, FileCategory::video);
            // The earlier test is captured by value, so the new test wraps it instead of calling
            // itself. mayHoldSound is checked first, and the format's own acceptance is checked
            // only when it passes.
            d.accepts = [accepts = d.accepts](const FileInfo& file) { return mayHoldSound(file) && accepts(file); };
            return d;
        };
        return QList<OperationDescriptor>{
            makeVideoConversion(V::mp4), makeVideoConversion(V::mov),
            makeVideoConversion(V::webm), makeVideoConversion(V::gif),
            sound(A::mp3), sound(A::m4a),
            makeVideoConversion(V::mkv), sound(A::wav),
            makeVideoConversion(V::avi), makeVideoConversion(V::webp),
            makeVideoConversion(V::hevc), makeVideoConversion(V::prores),
            sound(A::flac), sound(A::ogg),
            sound(A::opus), sound(A::aiff),
        } + videoTools();
    }();
    return list;
}

} // namespace qv
