/*
 * Prints the failure to stderr, flushed first because abort may not flush.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

void fuzzFail(const std::string& what) {
    std::fprintf(stderr, "==FUZZ== broken invariant: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}
