#include "platform/processes/ProcessorSpeed.h"

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace qv {

namespace {

// Processor milliseconds of one run of the computation on the machine the figures come from.
constexpr double referenceMilliseconds = 45;

double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Integer and floating-point work that no compiler folds away.
double measureOnce()
{
    const double start = threadMilliseconds();
    std::uint64_t x = 88172645463325252ULL;
    double f = 1.0;
    for (int i = 0; i < 20'000'000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        f = f * 1.0000001 + double(x & 0xff) * 1e-9;
    }
    volatile double sink = f + double(x & 1);
    (void)sink;
    return threadMilliseconds() - start;
}

} // namespace

double ProcessorSpeed::slowness()
{
    // Processor time, not the clock: a busy machine gives the thread its time later, not more
    // of it. The best of three leaves out a run that shared its core.
    static const double measured = std::min({measureOnce(), measureOnce(), measureOnce()});
    return std::max(1.0, measured / referenceMilliseconds);
}

} // namespace qv
