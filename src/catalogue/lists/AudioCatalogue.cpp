/*
 * Builds one FFmpeg conversion per audio target for a source category, plus the audio list: ten
 * targets followed by audioTools.
 */
#include "catalogue/lists/AudioCatalogue.h"

#include "catalogue/adapters/MediaWorkAdapter.h"
#include "catalogue/tools/ConversionRecipe.h"
#include "catalogue/tools/MediaTools.h"
#include "engines/media/MediaRun.h"

namespace qv {

OperationDescriptor makeAudioConversion(AudioTarget target, FileCategory from)
{
    ConversionRecipe recipe;
    recipe.categories = {from};
    // The target's raw value names the conversion, while the file written takes
    // audioTargetFileExtension, which may differ.
    recipe.target = audioTargetRawValue(target);
    recipe.title = recipe.target.toUpper();
    recipe.outputExtension = audioTargetFileExtension(target);
    recipe.engine = EngineID::of(EngineID::Kind::ffmpeg);
    recipe.lane = JobLane::audio;
    // Lossless targets offer only a sample rate; lossy ones add a bitrate.
    recipe.optionFields = audioTargetIsLossless(target)
        ? QList<OptionField>{OptionField::sampleRate}
        : QList<OptionField>{OptionField::audioBitrate, OptionField::sampleRate};
    recipe.run = singleOutputAdapter(
        [target](const QUrl&, const OperationContext& context, OutputPlanner& planner, Progress& progress) {
            const MediaWork work = mediaWork(planner, progress);
            // The file first passes through withSoundReadWhole with the same work, and its result
            // is what gets converted.
            return convertAudio(withSoundReadWhole(context.files.first(), context, work), target, context, work);
        });
    return makeConversionDescriptor(recipe);
}

const QList<OperationDescriptor>& audioDescriptors()
{
    static const QList<OperationDescriptor> list = [] {
        QList<OperationDescriptor> all;
        using A = AudioTarget;
        // Built with the header's default source category.
        for (A target : {A::mp3, A::m4a, A::wav, A::flac, A::aiff, A::ogg, A::opus, A::alac, A::caf, A::m4r})
            all.append(makeAudioConversion(target));
        return all + audioTools();
    }();
    return list;
}

} // namespace qv
