#pragma once

namespace qv {

// How much slower one processor of this machine is than the one the work figures were measured
// on, told by timing a fixed computation once per process: 1 on that machine or a faster one,
// 2 where the same work takes twice the processor time.
class ProcessorSpeed {
public:
    ProcessorSpeed() = delete;

    static double slowness();
};

} // namespace qv
