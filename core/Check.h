#pragma once

// Conditions only a programming error can cause stop the program in every build type.
// This is never `assert`: release builds drop asserts, and a silently continuing core
// would write wrong bytes.

namespace vantrelle {

[[noreturn]] void fatal(const char* condition, const char* file, int line);

} // namespace vantrelle

#define VANTRELLE_CHECK(cond)                                                                      \
    do {                                                                                           \
        if (!(cond)) [[unlikely]]                                                                  \
            ::vantrelle::fatal(#cond, __FILE__, __LINE__);                                         \
    } while (false)
