#include "presentation/viewmodels/voice/speech_reader.h"

#include "domain/markdown/markdown_stripper.h"

namespace kelvra {

SpeechReader::SpeechReader(std::shared_ptr<SpeechSynthesizing> synthesizer, QObject* parent)
    : QObject(parent), synthesizer_(std::move(synthesizer)), alive_(std::make_shared<bool>(true)) {
    synthesizer_->setOnFinish([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        if (state_ != SpeechState::idle) setState(SpeechState::idle);
    });
}

SpeechReader::~SpeechReader() {
    alive_.reset();
    synthesizer_->setOnFinish({});
}

void SpeechReader::speak(const std::string& markdown) {
    const std::string text = MarkdownStripper::strip(markdown);
    if (text.empty()) return;
    synthesizer_->stop();
    setState(SpeechState::speaking);
    synthesizer_->speak(text);
}

void SpeechReader::pause() {
    if (state_ != SpeechState::speaking) return;
    synthesizer_->pause();
    setState(SpeechState::paused);
}

void SpeechReader::resume() {
    if (state_ != SpeechState::paused) return;
    synthesizer_->resume();
    setState(SpeechState::speaking);
}

void SpeechReader::stop() {
    if (state_ == SpeechState::idle) return;
    synthesizer_->stop();
    setState(SpeechState::idle);
}

void SpeechReader::setState(SpeechState state) {
    if (state == state_) return;
    state_ = state;
    emit stateChanged();
}

}  // namespace kelvra
