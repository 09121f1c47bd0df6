// A program that links only the domain library: it builds and runs without any Qt library.

#include <cstdio>

#include "domain/entities/app_settings.h"
#include "domain/entities/errors.h"
#include "domain/utilities/graph_health.h"
#include "domain/utilities/relative_time.h"
#include "domain/utilities/title_normalization.h"

int main() {
    using namespace kelvra;
    AppSettings settings;
    const bool ok = normalizedTitle("  Cell\tBiology ") == "cell biology" &&
                    RepositoryError::invalidInput("x").errorDescription() == "Invalid input: x" &&
                    GraphHealth::check(1501).has_value() && settings.defaultDepth == 6 &&
                    relativeTimeText(Clock::now()) == "just now";
    std::puts(ok ? "domain ok" : "domain wrong");
    return ok ? 0 : 1;
}
