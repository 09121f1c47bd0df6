#pragma once

// Golden files: expected outputs checked in under tests/<area>/golden/, read by eye when they
// change. KELVRA_UPDATE_GOLDEN=1 rewrites them from the actual output instead of comparing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kelvra::test {

// tests/<area>/golden/<relative> of the source tree: KELVRA_SOURCE_DIR from the environment when set,
// else the source folder every test program is compiled with (KELVRA_TEST_SOURCE_DIR).
inline std::filesystem::path goldenFile(const std::string& area, const std::string& relative) {
    const char* src = std::getenv("KELVRA_SOURCE_DIR");
#ifdef KELVRA_TEST_SOURCE_DIR
    std::filesystem::path root = src ? src : KELVRA_TEST_SOURCE_DIR;
#else
    std::filesystem::path root = src ? src : std::filesystem::current_path();
#endif
    return root / "tests" / area / "golden" / relative;
}

// Compares `actual` with the golden file at `path`, or rewrites it when KELVRA_UPDATE_GOLDEN=1.
inline void expectGoldenFile(const std::filesystem::path& path, const std::string& actual) {
    if (const char* update = std::getenv("KELVRA_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing golden file " << path;
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(actual, ss.str()) << "golden file " << path << " differs (KELVRA_UPDATE_GOLDEN=1 rewrites it)";
}

}  // namespace kelvra::test
