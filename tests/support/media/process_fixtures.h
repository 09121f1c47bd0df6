#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

extern "C" {
#include <libavutil/log.h>
}

#include "shared/files.h"

namespace kelvra::test {

// Media fixtures of type T (made from a folder path) for one test program: made once, when a test
// first asks for them, in the process's own temporary folder, and removed when the run ends. The
// folder is noted before the first test, so the private homes the tests make and drop do not
// take the fixtures with them. FFmpeg reports its warnings, not its chatter.
//
//     auto* const gFixtures = test::addProcessFixtures<Fixtures>("media-fixtures");
//     const Fixtures& fixtures() { return gFixtures->get(); }
template <class T>
class ProcessFixtures : public ::testing::Environment {
public:
    explicit ProcessFixtures(std::string name) : name_(std::move(name)) {}

    void SetUp() override {
        av_log_set_level(AV_LOG_WARNING);
        folder_ = files::tempDirectory() / name_;
    }
    void TearDown() override {
        fixtures_.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    const T& get() {
        if (!fixtures_) fixtures_ = std::make_unique<T>(folder_);
        return *fixtures_;
    }

private:
    std::string name_;
    std::filesystem::path folder_;
    std::unique_ptr<T> fixtures_;
};

template <class T>
ProcessFixtures<T>* addProcessFixtures(std::string name) {
    auto* environment = new ProcessFixtures<T>(std::move(name));
    ::testing::AddGlobalTestEnvironment(environment);  // takes ownership
    return environment;
}

}  // namespace kelvra::test
