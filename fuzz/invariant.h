// What a fuzz target checks: a broken invariant aborts, so libFuzzer keeps
// the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

[[noreturn]] inline void Broken(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace fuzzing

#define EXPECT_THAT(cond)             \
    do {                              \
        if (!(cond))                  \
            ::fuzzing::Broken(#cond); \
    } while (0)
