#pragma once

#include <string_view>

namespace kelvra {

// The account-creation form's model; for now its input rules, which the whole application shares.
class RegistrationViewModel {
public:
    // The one e-mail rule: the text trimmed of white space and line breaks has at least one
    // character before its last "@", and after it at least four user-perceived characters that
    // contain a "." and do not begin with one.
    static bool isValid(std::string_view email);
};

}  // namespace kelvra
