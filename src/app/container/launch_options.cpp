/*
 * Turns the argument list into launch flags by exact match: a word it does not know changes
 * nothing, and a repeated one sets its flag again.
 */
#include "app/container/launch_options.h"

namespace kelvra {

LaunchOptions LaunchOptions::parse(const std::vector<std::string>& arguments) {
    LaunchOptions options;
    for (const auto& argument : arguments) {
        if (argument == "--ui-testing") options.uiTesting = true;
        else if (argument == "--reset-data") options.resetData = true;
        else if (argument == "--skip-onboarding") options.skipOnboarding = true;
    }
    return options;
}

}  // namespace kelvra
