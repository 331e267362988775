#pragma once

// Included only inside engines/image.

#include <vips/vips.h>

#include <vector>

namespace qv {

class CheckedVipsTarget;

// Frames of one size written as an animated PNG, each whole (no dispose or blend to undo), so
// an animation turned or scaled as a PNG stays an animation. libvips writes a PNG's first
// frame only.
class ApngWriter {
public:
    ApngWriter() = delete;

    // Frames are sRGB with alpha, 8 bits a sample; delays in milliseconds, one per frame
    // (missing ones show for a tenth of a second); plays 0 loops forever. -1 with libvips'
    // error set when a frame does not encode; the target's own failures are its to report.
    static int write(const std::vector<VipsImage*>& frames, const std::vector<int>& delays, int plays,
                     CheckedVipsTarget& file);
};

} // namespace qv
