#pragma once

// A library the build links through a stub (cmake/LazyStub.cmake) is opened by its name the first
// time one of its functions is called, not when a program starts: the driver and every worker
// forked from it would otherwise map it, link it and run its constructors for nothing on most
// jobs. Where the build links a library directly (another architecture, the sanitizers), it is
// simply there. A worker that will need one opens it ahead by calling any of its functions.

// What such a stub hands its resolver: the library's name, its functions' names and their
// slots, and the handle kept once it is open.
struct QvLazyLibraryTable {
    const char* soname;
    const int* nameOffsets;
    const char* names;
    void** slots;
    void** handle;
    unsigned count;
};

// The address of function index of the table's library, opened first where it is not yet; the
// stub jumps there and keeps it in its slot.
extern "C" __attribute__((visibility("hidden"))) void* qv_lazy_resolve(unsigned index,
                                                                        const QvLazyLibraryTable* table) noexcept;
