#include "platform/processes/LazyLibrary.h"

#include <QtGlobal>

#include <dlfcn.h>

// What a stub of cmake/LazyStub.cmake made with a SONAME hands its resolver.
struct QvLazyLibraryTable {
    const char* soname;
    const int* nameOffsets;
    const char* names;
    void** slots;
    unsigned count;
};

extern "C" __attribute__((visibility("hidden"))) void* qv_lazy_resolve(unsigned index,
                                                                        const QvLazyLibraryTable* table) noexcept;

namespace qv {

namespace {

void* open(const char* soname)
{
    // Global, as when it was linked: what it loads later (a module, a plugin) finds it there.
    return ::dlopen(soname, RTLD_LAZY | RTLD_GLOBAL);
}

} // namespace

bool LazyLibrary::load(const char* soname)
{
    return open(soname) != nullptr;
}

bool LazyLibrary::isLoaded(const char* soname)
{
    void* handle = ::dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

} // namespace qv

void* qv_lazy_resolve(unsigned index, const QvLazyLibraryTable* table) noexcept
{
    // The build linked the library: a call that finds it missing has no value to return that
    // could not be taken for success.
    if (index >= table->count)
        qFatal("%s: no function %u", table->soname, index);
    const char* name = table->names + table->nameOffsets[index];
    void* handle = qv::open(table->soname);
    if (!handle)
        qFatal("%s is called, but %s could not be opened: %s", name, table->soname, ::dlerror());
    void* address = ::dlsym(handle, name);
    if (!address)
        qFatal("The %s found has no %s", table->soname, name);
    __atomic_store_n(&table->slots[index], address, __ATOMIC_RELEASE);
    return address;
}
