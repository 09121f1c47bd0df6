// kelvra_pam_probe SERVICE USER — reads the password from stdin (up to the end), checks it with
// PAM and exits 0 when it is right, 1 when not, 2 on wrong usage.
#include <iostream>
#include <iterator>
#include <string>

#include "data/services/secrets/pam_password_check.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::string password((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    return kelvra::PamPasswordCheck(argv[1])(argv[2], password) ? 0 : 1;
}
