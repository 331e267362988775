#include "platform/processes/LazyLibrary.h"

#include <QtGlobal>

#include <dlfcn.h>

void* qv_lazy_resolve(unsigned index, const QvLazyLibraryTable* table) noexcept
{
    // The build linked the library: a call that finds it missing has no value to return that
    // could not be taken for success.
    if (index >= table->count)
        qFatal("%s: no function %u", table->soname, index);
    const char* name = table->names + table->nameOffsets[index];
    void* handle = __atomic_load_n(table->handle, __ATOMIC_ACQUIRE);
    if (!handle) {
        // Global, as when it was linked: what it loads later (a module, a plugin) finds it there.
        handle = ::dlopen(table->soname, RTLD_LAZY | RTLD_GLOBAL);
        if (!handle)
            qFatal("%s is called, but %s could not be opened: %s", name, table->soname, ::dlerror());
        __atomic_store_n(table->handle, handle, __ATOMIC_RELEASE);
    }
    void* address = ::dlsym(handle, name);
    if (!address)
        qFatal("The %s found has no %s", table->soname, name);
    __atomic_store_n(&table->slots[index], address, __ATOMIC_RELEASE);
    return address;
}
