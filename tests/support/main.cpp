/*
 * Runs the test program; the per-test isolation goes in after Google Test is initialised.
 */
#include <gtest/gtest.h>

#include "support/temp_home.h"
#include "support/test_isolation.h"

int main(int argc, char** argv) {
    kelvra::test::installProcessHome();
    ::testing::InitGoogleTest(&argc, argv);
    kelvra::test::installPerTestIsolation();
    return RUN_ALL_TESTS();
}
