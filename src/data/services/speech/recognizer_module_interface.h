#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

// What the dictation module hands across its boundary. The module is opened on the first
// dictation and holds the recognizer's library (with the numeric libraries it pulls in), so a
// start of the application loads none of them. Nothing throws across the boundary.

namespace kelvra::speech {

// One loaded recognizer over 16 kHz mono 16-bit audio. One caller at a time.
class RecognizerDecoder {
public:
    virtual ~RecognizerDecoder() = default;
    // False when no utterance could be begun.
    virtual bool startUtterance() noexcept = 0;
    // Feeds samples of the open utterance and answers the whole text heard so far ("" for none).
    virtual std::string process(const std::int16_t* samples, std::size_t count) noexcept = 0;
    virtual void endUtterance() noexcept = 0;
};

class RecognizerModule {
public:
    virtual ~RecognizerModule() = default;
    // A recognizer over the acoustic model folder, the language model and the dictionary; null
    // when they do not load.
    virtual std::unique_ptr<RecognizerDecoder> load(const std::filesystem::path& acousticModel,
                                                    const std::filesystem::path& languageModel,
                                                    const std::filesystem::path& dictionary) noexcept = 0;
};

// Raised whenever the objects above change; a module of another version answers null.
inline constexpr int kRecognizerModuleVersion = 1;
// The module's file, beside the application's executable, and its entry point.
inline constexpr std::string_view kRecognizerModuleFileName = "kelvra-dictation.so";
inline constexpr const char* kRecognizerModuleEntryName = "kelvra_dictation_module";

}  // namespace kelvra::speech

extern "C" {
// The entry point's type: the module's recognizer loader (owned by the module, alive until the
// process ends), or null when `version` is not the one the module was built for.
using KelvraRecognizerModuleEntry = kelvra::speech::RecognizerModule* (*)(int version);
}
