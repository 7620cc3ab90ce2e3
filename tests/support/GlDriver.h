#pragma once

// Mesa unloads its OpenGL driver when Qt closes the X display, just before the process ends.
// The caches the driver keeps for the life of the process then lose their last reference, and
// LeakSanitizer, which checks at exit, reports them from code it can no longer name (so no
// suppression can match them). Keeping the loaded drivers resident leaves those caches
// reachable to the end, as they are in the application.

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace vantrelle::test {

inline void keepGlDriversLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

} // namespace vantrelle::test
