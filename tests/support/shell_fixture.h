#pragma once

// A container over a store file in the test's private home, with the system's signals replaced
// by ones the test drives and the key stores in memory; and a helper that runs the start-up task
// to its end.

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

#include "app/container/di_container.h"
#include "app/container/startup_task.h"
#include "data/persistence/persistence_controller.h"
#include "presentation/viewmodels/shell/application_events.h"
#include "presentation/viewmodels/shell/sleep_signal_source.h"
#include "support/in_memory_key_store.h"
#include "support/shell_fakes.h"
#include "support/task_waits.h"
#include "support/temp_home.h"

namespace kelvra::test {

struct ShellHarness {
    std::shared_ptr<ApplicationEvents> events = std::make_shared<ApplicationEvents>();
    std::shared_ptr<SleepSignalSource> sleep = std::make_shared<SleepSignalSource>();
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    std::filesystem::path storeFile;
    FileDialogs* fileDialogs = nullptr;  // the export commands' panels; none: the desktop's
    // The FFmpeg side of videos and narration; none: the module beside the executable, which a
    // test program is not.
    std::shared_ptr<media::MediaTools> mediaTools;

    explicit ShellHarness(std::filesystem::path file) : storeFile(std::move(file)) {}

    // A container of a second run: the first one's work still on the pool lets go of the store.
    std::unique_ptr<DIContainer> rebuild(std::unique_ptr<DIContainer>& previous) const {
        previous.reset();
        settle();
        return build();
    }

    std::unique_ptr<DIContainer> build() const {
        DIContainer::Environment env;
        env.applicationEvents = events;
        env.sleep = sleep;
        env.timers = timers;
        env.providerKeys = std::make_shared<InMemoryKeyStore>();
        env.signInKeys = std::make_shared<InMemoryKeyStore>();
        env.fileDialogs = fileDialogs;
        env.mediaTools = mediaTools;
        return std::make_unique<DIContainer>(std::make_shared<PersistenceController>(storeFile), env);
    }
};

// Runs the start-up task with these arguments and waits for its end.
inline void runStartup(DIContainer& container, LaunchOptions options) {
    StartupTask task(container, options);
    bool done = false;
    task.start([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000)) << "the start-up task did not finish";
}

}  // namespace kelvra::test
