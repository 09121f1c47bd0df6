// A media module built for another version: its entry point refuses every version asked for.
#include "data/media/media_module_interface.h"

extern "C" __attribute__((visibility("default"))) kelvra::media::MediaModule* kelvra_media_module(int) {
    return nullptr;
}
