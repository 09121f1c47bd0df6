/*
 * Streams a log-in result as text, writing the size of each token in place of its bytes and
 * quoting the profile texts.
 */
#include "domain/entities/login_result.h"

#include <ostream>

#include "shared/strings.h"

namespace kelvra {

void PrintTo(const LoginResult& result, std::ostream* os) {
    // An unset `verified` prints none, which keeps it apart from false; an unset `about` does
    // likewise.
    const RemoteProfile& p = result.profile;
    *os << "LoginResult(accessToken: <" << result.accessToken.size() << " bytes>, refreshToken: <"
        << result.refreshToken.size() << " bytes>, profile: " << strings::quoted(p.firstName) << " "
        << strings::quoted(p.surname) << " " << strings::quoted(p.email)
        << ", verified: " << (p.verified ? (*p.verified ? "true" : "false") : "none")
        << ", about: " << (p.about ? strings::quoted(*p.about) : std::string("none")) << ")";
}

}  // namespace kelvra
