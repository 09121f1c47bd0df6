/*
 * Turns captured microphone audio into dictation text that grows while the user speaks.
 * Construction only checks the locale and the model files; start() loads the recognizer through
 * loadDecoder(), opens an utterance under the decoder's lock, installs a feed on the shared input
 * and only then starts capture. The feed converts each block of samples, runs it through the
 * decoder and passes the text on when it changed. A session id ties feed, utterance and handle
 * together, so leftovers of an earlier session cannot touch a later utterance.
 */
#include "data/services/speech/speech_voice_recognition.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>
#include <system_error>
#include <utility>

#include "data/services/speech/pcm_converter.h"
#include "data/services/speech/recognizer_module_interface.h"
#include "shared/runtime_module.h"

namespace kelvra {

namespace fs = std::filesystem;

// The decoder and the lock that keeps one caller in it at a time (the capture thread feeding it,
// the GUI thread ending an utterance).
struct SpeechVoiceRecognition::Decoder {
    std::mutex mutex;
    std::unique_ptr<speech::RecognizerDecoder> recognizer;
    std::uint64_t utterance = 0;  // the session whose utterance is open; 0: none
};

// One session's feed: the conversion to the decoder's format and the last text handed out.
struct SpeechVoiceRecognition::Session {
    std::uint64_t id = 0;
    // Empty until start() has read the device's sample rate and channel count, which the converter
    // needs to be built.
    std::optional<PcmConverter> converter;
    // Read and written by the feed alone, outside the decoder's lock.
    std::string lastText;
    std::function<void(std::string)> onPartial;
};

namespace {

// Whether the locale's language is the packaged model's: an English one, or the C (POSIX)
// locale, which names no language and is the default of many minimal systems.
bool isEnglish(const std::string& locale) {
    // Encoding and modifier are cut off before the comparison, so "C.UTF-8" counts as "C".
    const std::string base = locale.substr(0, locale.find_first_of(".@"));
    if (base == "C" || base == "POSIX") return true;
    if (locale.size() < 2) return false;
    // The casts to unsigned char matter: std::tolower is undefined for the negative values a plain
    // char can hold.
    const std::string language{static_cast<char>(std::tolower(static_cast<unsigned char>(locale[0]))),
                               static_cast<char>(std::tolower(static_cast<unsigned char>(locale[1])))};
    // The third character must end the language code: "en_GB.UTF-8" and "EN-us" pass, while "eng"
    // fails because 'g' is no separator.
    return language == "en" &&
           (locale.size() == 2 || locale[2] == '_' || locale[2] == '-' || locale[2] == '.');
}

// Counts up before answering, so the first id is 1 and 0 stays free to mean "no open utterance" in
// Decoder. Atomic, since the counter is shared by all recognizers in the process.
std::uint64_t nextSessionId() {
    static std::atomic<std::uint64_t> next{0};
    return ++next;
}

}  // namespace

fs::path SpeechVoiceRecognition::defaultModelFolder() {
    return "/usr/share/pocketsphinx/model/en-us";
}

fs::path SpeechVoiceRecognition::defaultModulePath() {
    return besideExecutable(speech::kRecognizerModuleFileName);
}

SpeechVoiceRecognition::SpeechVoiceRecognition(const std::string& locale, std::shared_ptr<AudioInput> input,
                                               const fs::path& modelFolder, const fs::path& modulePath)
    : modelFolder_(modelFolder), modulePath_(modulePath), input_(std::move(input)) {
    if (!isEnglish(locale)) {
        unsupportedReason_ = "Voice input understands English only.";
        return;
    }
    std::error_code ec;
    // The error_code overloads make a path that cannot be examined count as missing instead of
    // throwing out of the constructor.
    supported_ = fs::is_directory(modelFolder_ / "en-us", ec) &&
                 fs::is_regular_file(modelFolder_ / "en-us.lm.bin", ec) &&
                 fs::is_regular_file(modelFolder_ / "cmudict-en-us.dict", ec);
    if (!supported_)
        unsupportedReason_ = "Voice input needs the English speech model, which is not installed in " +
                             modelFolder_.string() + ".";
}

std::shared_ptr<SpeechVoiceRecognition::Decoder> SpeechVoiceRecognition::loadDecoder() {
    // Held through the whole load, so two starts at once load the model a single time and the
    // second gets the first one's decoder. loadError() waits on the same lock.
    std::lock_guard lock(loadMutex_);
    // After a failed load supported_ is false and decoder_ still null, so later starts get null
    // here without another attempt.
    if (decoder_ || !supported_) return decoder_;
    const fs::path hmm = modelFolder_ / "en-us";
    const fs::path lm = modelFolder_ / "en-us.lm.bin";
    const fs::path dict = modelFolder_ / "cmudict-en-us.dict";
    speech::RecognizerModule* module = nullptr;
    try {
        module = &openRuntimeModule<speech::RecognizerModule>(modulePath_, speech::kRecognizerModuleEntryName,
                                                              speech::kRecognizerModuleVersion,
                                                              "The dictation recognizer could not be loaded");
    } catch (const RuntimeModuleUnavailable& e) {
        loadError_ = e.what();
    }
    auto decoder = std::make_shared<Decoder>();
    if (module) {
        decoder->recognizer = module->load(hmm, lm, dict);
        if (!decoder->recognizer)
            loadError_ = "The dictation model in " + modelFolder_.string() + " did not load.";
    }
    // Reached with no recognizer either way: the module did not open, or it opened and the model
    // did not load. loadError_ already holds the matching reason.
    if (!decoder->recognizer) {
        supported_ = false;
        return nullptr;
    }
    loadError_.clear();
    decoder_ = std::move(decoder);
    return decoder_;
}

std::string SpeechVoiceRecognition::loadError() const {
    std::lock_guard lock(loadMutex_);
    return loadError_;
}

SpeechVoiceRecognition::~SpeechVoiceRecognition() = default;

bool SpeechVoiceRecognition::isSupported() const {
    return supported_;
}

std::string SpeechVoiceRecognition::unavailableReason() const {
    // The constructor's reason wins, as it is fixed for good; a false supported_ without one means
    // that a load failed later, and loadError() tells why.
    if (!unsupportedReason_.empty()) return unsupportedReason_;
    if (!supported_) {
        const std::string error = loadError();
        return error.empty() ? "Voice input could not load its speech model." : error;
    }
    if (!input_ || !input_->hasDevice()) return "Voice input needs a microphone, and none was found.";
    return {};
}

VoiceAuthorization SpeechVoiceRecognition::authorizationStatus() const {
    const PermissionState speech = supported_ ? PermissionState::authorized : PermissionState::denied;
    const PermissionState microphone =
        input_ && input_->hasDevice() ? PermissionState::authorized : PermissionState::denied;
    return combineAuthorization(speech, microphone);
}

VoiceAuthorization SpeechVoiceRecognition::requestAuthorization() {
    // Nothing to ask: the answer is what is there.
    return authorizationStatus();
}

VoiceHandle SpeechVoiceRecognition::start(std::function<void(std::string)> onPartial) {
    const std::shared_ptr<Decoder> decoder = loadDecoder();
    if (!decoder) throw VoiceError(VoiceError::Kind::notSupported);
    if (!input_) throw VoiceError(VoiceError::Kind::notAvailable);
    const AudioInput::Format format = input_->format();
    // Checked before an utterance is opened, so this failure leaves nothing to undo.
    if (format.sampleRate <= 0 || format.channels <= 0) throw VoiceError(VoiceError::Kind::notAvailable);

    auto session = std::make_shared<Session>();
    session->id = nextSessionId();
    session->converter.emplace(format.sampleRate, format.channels);
    session->onPartial = std::move(onPartial);
    {
        std::lock_guard lock(decoder->mutex);
        if (decoder->utterance != 0) decoder->recognizer->endUtterance();  // one left open by a lost session
        if (!decoder->recognizer->startUtterance()) {
            // The earlier utterance was ended above and no new one began, so the decoder is marked
            // idle before the throw.
            decoder->utterance = 0;
            throw VoiceError(VoiceError::Kind::notAvailable);
        }
        decoder->utterance = session->id;
    }

    // The feed of an earlier session is replaced, never stacked.
    input_->removeFeed();
    input_->installFeed(kBufferFrames, [decoder, session](std::span<const std::int16_t> samples) {
        // Converted before the lock is taken, so the decoder is held only for the recognition
        // itself.
        const std::vector<std::int16_t> mono = session->converter->convert(samples);
        std::string text;
        {
            std::lock_guard lock(decoder->mutex);
            // Drops samples that arrive after their utterance was closed or replaced. The check
            // shares the lock with process(), so the utterance cannot end between the two.
            if (decoder->utterance != session->id || mono.empty()) return;
            text = decoder->recognizer->process(mono.data(), mono.size());
        }
        // The decoder answers the whole text each time, so unchanged answers are skipped: "hello",
        // "hello", "hello world" makes two reports, not three.
        if (text.empty() || text == session->lastText) return;
        session->lastText = text;
        // Called with the decoder's lock released, so a slow receiver does not keep endUtterance
        // waiting for that lock.
        session->onPartial(std::move(text));
    });

    // Holds the decoder and the id rather than `this`, so it works even after the recognizer
    // object is gone. A second call, or one made after a newer session began, finds another id and
    // does nothing.
    const auto endUtterance = [decoder, id = session->id] {
        std::lock_guard lock(decoder->mutex);
        if (decoder->utterance != id) return;
        decoder->recognizer->endUtterance();
        decoder->utterance = 0;
    };
    try {
        input_->start();
    } catch (...) {
        // The source's own failure is not shown: every start failure reads the same.
        input_->removeFeed();
        endUtterance();
        throw VoiceError(VoiceError::Kind::notAvailable);
    }
    // The feed goes first, so the input has no feed left to hand samples to when the utterance
    // closes. The captured input keeps the source alive as long as the handle's stop action
    // exists.
    return VoiceHandle{[input = input_, endUtterance] {
        input->removeFeed();
        endUtterance();  // the audio ends and the recognition with it; no final result is awaited
        input->stop();
    }};
}

}  // namespace kelvra
