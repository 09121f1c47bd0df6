// A keyring module built for another version: its entry point refuses every version asked for.
#include "data/services/secrets/keyring_module_interface.h"

extern "C" __attribute__((visibility("default"))) const kelvra::keyring::KeyringModule* kelvra_keyring_module(
    int) {
    return nullptr;
}
