#pragma once

// Keyring tests run only inside tests/support/with-test-keyring, which gives them a keyring
// daemon of their own in a fresh temporary home. Anywhere else they refuse to run, so they
// can never read or change the keyring of the person running them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vantrelle::test {

inline ::testing::AssertionResult insideTestKeyring() {
    const char* root = std::getenv("VANTRELLE_TEST_KEYRING");
    if (!root || !*root)
        return ::testing::AssertionFailure()
               << "refusing to use a keyring outside tests/support/with-test-keyring";
    const std::string prefix = std::string(root) + "/";
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(name);
        if (!value || std::string(value).rfind(prefix, 0) != 0)
            return ::testing::AssertionFailure()
                   << name << " lies outside the test keyring's folder " << root;
    }
    return ::testing::AssertionSuccess();
}

} // namespace vantrelle::test
