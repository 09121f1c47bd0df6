#pragma once

// The launch arguments the program understands.

#include <string>
#include <vector>

namespace kelvra {

struct LaunchOptions {
    // "--ui-testing": a fixed test board instead of the first-run sample board.
    bool uiTesting = false;
    // "--reset-data": wipe boards, tabs and tour state first. Honoured only together with
    // "--ui-testing", so a stray argument never empties a real user's library.
    bool resetData = false;
    // "--skip-onboarding": start without the guided tour.
    bool skipOnboarding = false;

    static LaunchOptions parse(const std::vector<std::string>& arguments);
    // Whether the wipe runs.
    bool wipesData() const { return resetData && uiTesting; }
};

}  // namespace kelvra
