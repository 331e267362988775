/*
 * Zeroes the argument strings in place, so /proc/<pid>/cmdline no longer shows them.
 */
#include "platform/processes/CommandLine.h"

#include <cstring>

namespace qv {

void CommandLine::hideArguments(int argc, char** argv, int from)
{
    // A null argv, or a from at or past argc, blanks nothing.
    for (int i = from; i < argc && argv; ++i) {
        if (argv[i])
            std::memset(argv[i], 0, std::strlen(argv[i]));
    }
}

} // namespace qv
