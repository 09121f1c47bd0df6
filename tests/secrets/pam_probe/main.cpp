// kelvra_pam_probe SERVICE USER [MODULE] — reads the password from stdin (up to the end), checks
// it with PAM through the keyring module (MODULE, or the one beside the probe) and exits 0 when it
// is right, 1 when not, 2 on wrong usage.
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "data/services/secrets/pam_password_check.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    std::string password((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    auto module = argc == 4 ? std::make_shared<kelvra::keyring::KeyringModuleLoader>(argv[3])
                            : kelvra::keyring::KeyringModuleLoader::beside();
    return kelvra::PamPasswordCheck(argv[1], module)(argv[2], password) ? 0 : 1;
}
