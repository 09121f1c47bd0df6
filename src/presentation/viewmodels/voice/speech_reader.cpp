/*
 * Drives a reading piece by piece: speak() builds a plan and hands its current piece to the
 * synthesizer, whose finish callback leads to pieceEnded(), which either speaks the plan's next
 * piece or ends the reading. The plan lives as long as the reading: it is dropped, and the state
 * returns to idle, when the pieces run out, the engine fails for good or stop() is called.
 */
#include "presentation/viewmodels/voice/speech_reader.h"

#include "domain/markdown/markdown_stripper.h"
#include "domain/repositories/diagnostic_log.h"

namespace kelvra {

SpeechReader::SpeechReader(std::shared_ptr<SpeechSynthesizing> synthesizer,
                           std::shared_ptr<DiagnosticLog> log, QObject* parent)
    : QObject(parent),
      synthesizer_(std::move(synthesizer)),
      log_(std::move(log)),
      alive_(std::make_shared<bool>(true)) {
    synthesizer_->setOnFinish(
        [this, alive = std::weak_ptr<bool>(alive_)](const std::optional<std::string>& failure) {
            // The synthesizer is shared and can outlive the reader, so the callback holds only a
            // weak reference and does nothing once the destructor has dropped alive_.
            if (alive.expired()) return;
            pieceEnded(failure);
        });
}

SpeechReader::~SpeechReader() {
    alive_.reset();
    synthesizer_->setOnFinish({});
}

void SpeechReader::speak(const std::string& markdown) {
    std::string text = MarkdownStripper::strip(markdown);
    if (text.empty()) return;
    synthesizer_->stop();
    plan_.emplace(std::move(text));
    nextOnResume_ = false;
    setFailure(std::nullopt);
    // Set before the engine starts, because pieceEnded() ignores an end that arrives while idle.
    setState(SpeechState::speaking);
    synthesizer_->speak(plan_->current());
}

void SpeechReader::pause() {
    if (state_ != SpeechState::speaking) return;
    synthesizer_->pause();
    setState(SpeechState::paused);
}

void SpeechReader::resume() {
    if (state_ != SpeechState::paused) return;
    // The paused piece has already ended, so the engine has nothing left to resume; the plan's
    // current piece is started instead.
    if (nextOnResume_ && plan_) {
        nextOnResume_ = false;
        setState(SpeechState::speaking);
        synthesizer_->speak(plan_->current());
        return;
    }
    synthesizer_->resume();
    setState(SpeechState::speaking);
}

void SpeechReader::stop() {
    setFailure(std::nullopt);
    if (state_ == SpeechState::idle) return;
    synthesizer_->stop();
    plan_.reset();
    nextOnResume_ = false;
    setState(SpeechState::idle);
}

void SpeechReader::dismissFailure() {
    setFailure(std::nullopt);
}

void SpeechReader::pieceEnded(const std::optional<std::string>& engineFailure) {
    if (state_ == SpeechState::idle) return;
    if (!plan_) return setState(SpeechState::idle);
    // Both calls tell the plan how the piece ended and return whether something is left to speak,
    // so a failure with pieces left is not shown and the reading goes on.
    const bool more = engineFailure ? plan_->failed() : plan_->spoke();
    if (!more) {
        if (engineFailure) return fail(*engineFailure);
        plan_.reset();
        return setState(SpeechState::idle);
    }
    if (state_ == SpeechState::paused) {
        nextOnResume_ = true;
        return;
    }
    synthesizer_->speak(plan_->current());
}

void SpeechReader::fail(const std::string& engineFailure) {
    const std::size_t spoken = plan_ ? plan_->spokenPieces() : 0;
    plan_.reset();
    nextOnResume_ = false;
    if (log_) {
        log_->log(LogLevel::error, LogCategory::app,
                  "Read-aloud failed: the speech engine stopped with an error",
                  "engine: " + engineFailure + "; pieces spoken before: " + std::to_string(spoken));
    }
    // The engines' reasons are sentences of their own ("Audio streaming error.").
    std::string reason = engineFailure;
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
    // "Audio streaming error." ends up as "(Audio streaming error).", with a single full stop. The
    // failure is set before the state, so a stateChanged listener already finds the reason.
    setFailure("Read-aloud stopped: the speech engine failed (" + reason + ").");
    setState(SpeechState::idle);
}

void SpeechReader::setState(SpeechState state) {
    if (state == state_) return;
    state_ = state;
    emit stateChanged();
}

void SpeechReader::setFailure(std::optional<std::string> failure) {
    if (failure == failure_) return;
    failure_ = std::move(failure);
    emit failureChanged();
}

}  // namespace kelvra
