// A sound module built for another version: its entry point refuses every version asked for.
extern "C" __attribute__((visibility("default"))) void* kelvra_audio_module(int) {
    return nullptr;
}
