#pragma once

namespace qv {

// What /proc/<pid>/cmdline shows of this process, which any process of the user may read
// whatever its walls (a worker without namespaces too).
class CommandLine {
public:
    // Blanks the arguments from `from` on, once they were read: the files they name are no
    // other process's to learn.
    static void hideArguments(int argc, char** argv, int from);
};

} // namespace qv
