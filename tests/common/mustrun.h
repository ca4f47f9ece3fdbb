// A test of what a pupil can reach may skip where it cannot be set up (no
// root, a folder closed to the throwaway account), but not in CI: there the
// skip fails the run, so that "100% tests passed" never hides a guard that
// was not tested. CI is "set" as the build takes it: defined at all.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace velumartest {

inline bool SkipsFail()
{
    return std::getenv("CI") != nullptr;
}

}  // namespace velumartest

// Skips the test with `reason` (streamed: "a" << b), or fails it where CI is
// set. Use it where GTEST_SKIP would go: in a test body or in SetUp.
#define VELUMAR_MUST_RUN_OR_SKIP(reason)                                           \
    do {                                                                           \
        std::ostringstream velumar_why_;                                           \
        velumar_why_ << reason;                                                    \
        if (::velumartest::SkipsFail())                                            \
            GTEST_FAIL() << "a security test may not be skipped where CI is set: " \
                         << velumar_why_.str();                                    \
        GTEST_SKIP() << velumar_why_.str();                                        \
    } while (false)
