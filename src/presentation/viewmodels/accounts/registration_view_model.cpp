#include "presentation/viewmodels/accounts/registration_view_model.h"

#include <string>

#include "shared/text.h"

namespace kelvra {

bool RegistrationViewModel::isValid(std::string_view email) {
    const std::string address = text::trimmed(email);
    const auto at = address.rfind('@');
    if (at == std::string::npos || at == 0) return false;
    const std::string_view domain = std::string_view(address).substr(at + 1);
    return text::graphemeCount(domain) >= 4 && domain.find('.') != std::string_view::npos && domain.front() != '.';
}

}  // namespace kelvra
