#pragma once

// The signed-in user's account profile as the web backend keeps it.

#include <optional>
#include <string>

namespace kelvra {

struct RemoteProfile {
    std::string firstName;
    std::string surname;
    std::string email;
    std::optional<bool> verified;
    std::optional<std::string> about;

    bool operator==(const RemoteProfile&) const = default;
};

}  // namespace kelvra
