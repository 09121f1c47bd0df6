#pragma once

// The launch arguments the program understands; an argument counts when it equals the text.

#include <QStringList>

namespace kelvra {

struct LaunchOptions {
    static constexpr const char* kUiTesting = "--ui-testing";
    static constexpr const char* kSkipOnboarding = "--skip-onboarding";
    static constexpr const char* kResetData = "--reset-data";
    // A fixed test board in a store of its own instead of the first-run sample board; a finished
    // generation does not open the detail panel by itself.
    bool uiTesting = false;
    // The guided tour counts as done and its tooltip never shows.
    bool skipOnboarding = false;
    // Wipe boards, tabs and tour state first. Honoured only together with "--ui-testing", so a
    // stray argument never empties a real user's library.
    bool resetData = false;

    static LaunchOptions fromArguments(const QStringList& arguments);
    // Whether the wipe runs.
    bool wipesData() const { return resetData && uiTesting; }
};

}  // namespace kelvra
