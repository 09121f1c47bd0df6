/*
 * Looks up each option by its exact, case-sensitive text, so order and repeats do not matter and
 * other arguments are ignored.
 */
#include "presentation/viewmodels/main_window/launch_options.h"

namespace kelvra {

LaunchOptions LaunchOptions::fromArguments(const QStringList& arguments) {
    return LaunchOptions{
        .uiTesting = arguments.contains(QString::fromLatin1(kUiTesting)),
        .skipOnboarding = arguments.contains(QString::fromLatin1(kSkipOnboarding)),
        .resetData = arguments.contains(QString::fromLatin1(kResetData)),
    };
}

}  // namespace kelvra
