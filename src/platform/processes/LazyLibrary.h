#pragma once

namespace qv {

// A library the build links through a stub (cmake/LazyStub.cmake) is opened by its name the first
// time one of its functions is called, not when a program starts: the driver and every worker
// forked from it would otherwise map it, link it and run its constructors for nothing on most
// jobs. Where the build links a library directly (another architecture, the sanitizers), it is
// simply there.
class LazyLibrary {
public:
    LazyLibrary() = delete;

    // Opens the library by its name now, as its first call would; false when it cannot be
    // opened. A worker loads what its tool needs this way while it starts.
    static bool load(const char* soname);
    // Whether this process has the library open now, without opening it.
    static bool isLoaded(const char* soname);
};

} // namespace qv
