#include <gtest/gtest.h>

#include "support/temp_home.h"

int main(int argc, char** argv) {
    kelvra::test::installProcessHome();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
