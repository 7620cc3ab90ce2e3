/*
 * Prints the failed condition and its place to stderr, then aborts without unwinding.
 */
#include "core/Check.h"

#include <cstdio>
#include <cstdlib>

namespace vantrelle {

void fatal(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "vantrelle: %s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}

} // namespace vantrelle
