// A dictation module built for another version: its entry point refuses every version asked for.
#include "data/services/speech/recognizer_module_interface.h"

extern "C" __attribute__((visibility("default"))) kelvra::speech::RecognizerModule* kelvra_dictation_module(
    int) {
    return nullptr;
}
