#pragma once

#include <optional>
#include <string>

namespace kelvra {

// Asks the user for their own account password, showing the reason text. Nothing when the user
// cancels or no prompt can be shown. Implementations keep no copy of what was typed.
class OwnerPasswordPrompt {
public:
    virtual ~OwnerPasswordPrompt() = default;
    virtual std::optional<std::string> askPassword(const std::string& reason) = 0;
};

}  // namespace kelvra
