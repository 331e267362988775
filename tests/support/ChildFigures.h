#pragma once

#include <array>
#include <optional>

#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {

// Runs figures(out) in a forked copy of this process, where what it changes of the process
// (priority, descriptors) leaves the test's own alone, and returns the figures it wrote there;
// nullopt if the child could not be made or sent nothing whole.
template <size_t Count, typename Figures>
std::optional<std::array<int, Count>> figuresOfChild(Figures figures)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::array<int, Count> seen{};
        figures(seen);
        ::_exit(::write(pipeFds[1], seen.data(), sizeof seen) == ssize_t(sizeof seen) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::array<int, Count> seen{};
    const ssize_t got = child > 0 ? ::read(pipeFds[0], seen.data(), sizeof seen) : -1;
    ::close(pipeFds[0]);
    if (child > 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    if (got != ssize_t(sizeof seen))
        return std::nullopt;
    return seen;
}

} // namespace qv::test
