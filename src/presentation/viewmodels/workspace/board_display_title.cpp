/*
 * Picks a board's listed name, judging each title empty only after text::displayForm, so a root
 * title that shapes to nothing falls through.
 */
#include "presentation/viewmodels/workspace/board_display_title.h"

#include "shared/text.h"

namespace kelvra {

std::string boardDisplayTitle(const std::optional<std::string>& rootTitle, const std::string& boardTitle) {
    if (rootTitle) {
        std::string shown = text::displayForm(*rootTitle);
        if (!shown.empty()) return shown;
    }
    std::string shown = text::displayForm(boardTitle);
    return shown.empty() ? std::string(kUntitledBoard) : shown;
}

}  // namespace kelvra
