// The dictation module: the recognizer's library behind the small interface the application
// opens on the first dictation.

#include <pocketsphinx.h>

#include "data/services/speech/recognizer_module_interface.h"

namespace kelvra::speech {
namespace {

// Owns both handles from construction to destruction, so copying is deleted: a second owner would
// free them twice. Calls follow one utterance at a time: startUtterance, then process for each run
// of samples, then endUtterance.
class SphinxDecoder final : public RecognizerDecoder {
public:
    SphinxDecoder(cmd_ln_t* config, ps_decoder_t* ps) : config_(config), ps_(ps) {}
    ~SphinxDecoder() override {
        ps_free(ps_);
        cmd_ln_free_r(config_);
    }
    SphinxDecoder(const SphinxDecoder&) = delete;
    SphinxDecoder& operator=(const SphinxDecoder&) = delete;

    bool startUtterance() noexcept override { return ps_start_utt(ps_) >= 0; }

    // Feeds the samples and returns the hypothesis for the utterance up to this point, not just
    // for the new samples. The text is copied into a string because the library owns the returned
    // pointer; no hypothesis yet, or an exception, gives an empty string.
    std::string process(const std::int16_t* samples, std::size_t count) noexcept override {
        try {
            ps_process_raw(ps_, samples, count, FALSE, FALSE);
            std::int32_t score = 0;
            const char* hypothesis = ps_get_hyp(ps_, &score);
            return hypothesis ? hypothesis : "";
        } catch (...) {
            return {};
        }
    }

    void endUtterance() noexcept override { ps_end_utt(ps_); }

private:
    cmd_ln_t* config_;
    ps_decoder_t* ps_;
};

class SphinxModule final : public RecognizerModule {
public:
    // Returns null when the configuration or the decoder cannot be created; on success the
    // returned object owns both.
    std::unique_ptr<RecognizerDecoder> load(const std::filesystem::path& acousticModel,
                                            const std::filesystem::path& languageModel,
                                            const std::filesystem::path& dictionary) noexcept override {
        try {
            // The final nullptr ends the variable argument list, and "-logfn" sends the library's
            // log to /dev/null.
            cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acousticModel.c_str(), "-lm",
                                           languageModel.c_str(), "-dict", dictionary.c_str(), "-logfn",
                                           "/dev/null", nullptr);
            if (!config) return nullptr;
            ps_decoder_t* ps = ps_init(config);
            if (!ps) {
                cmd_ln_free_r(config);
                return nullptr;
            }
            return std::make_unique<SphinxDecoder>(config, ps);
        } catch (...) {
            return nullptr;
        }
    }
};

}  // namespace
}  // namespace kelvra::speech

extern "C" __attribute__((visibility("default"))) kelvra::speech::RecognizerModule* kelvra_dictation_module(
    int version) {
    // A caller built for a different interface version gets null instead of an object whose
    // virtual functions may not match.
    if (version != kelvra::speech::kRecognizerModuleVersion) return nullptr;
    static kelvra::speech::SphinxModule module;
    return &module;
}
