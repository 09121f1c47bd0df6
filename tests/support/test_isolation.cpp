/*
 * Gives each GoogleTest test a home of its own and hands the process's environment back
 * afterwards. At a test's start a listener makes the home and then snapshots the variables; at its
 * end it restores the snapshot and then drops the home.
 */
#include "support/test_isolation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_home.h"

extern char** environ;

namespace kelvra::test {
namespace {

using Environment = std::map<std::string, std::string>;

Environment currentEnvironment() {
    Environment out;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const auto eq = text.find('=');
        // An entry without a name is skipped, since setenv and unsetenv refuse an empty name.
        if (eq == std::string::npos || eq == 0) continue;
        out.emplace(text.substr(0, eq), text.substr(eq + 1));
    }
    return out;
}

void restoreEnvironment(const Environment& saved) {
    const Environment now = currentEnvironment();  // a copy: unsetenv changes environ
    for (const auto& [name, value] : now) {
        if (!saved.count(name)) ::unsetenv(name.c_str());
    }
    for (const auto& [name, value] : saved) {
        auto it = now.find(name);
        if (it == now.end() || it->second != value) ::setenv(name.c_str(), value.c_str(), 1);
    }
}

class PerTestIsolation final : public ::testing::EmptyTestEventListener {
public:
    // Runs before the test's fixture is made and after it is gone.
    void OnTestStart(const ::testing::TestInfo&) override {
        home_ = std::make_unique<ScopedXdgHome>();
        // Taken once the home exists, so the snapshot includes what the home set. The end of the
        // test first returns to that state, and the home then undoes its own changes.
        saved_ = currentEnvironment();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        restoreEnvironment(saved_);
        home_.reset();  // puts the process's own home back and removes the test's folder
    }

private:
    std::unique_ptr<ScopedXdgHome> home_;
    Environment saved_;
};

}  // namespace

void installPerTestIsolation() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new PerTestIsolation);
}

}  // namespace kelvra::test
