#pragma once

// Reads a concept's explanation aloud: the Markdown is stripped first, then spoken by the
// synthesizer. One reader serves the whole run (views share it, so speech goes on when a view
// goes). GUI thread.

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

#include "domain/speech/speech_synthesizing.h"

namespace kelvra {

enum class SpeechState : std::uint8_t { idle, speaking, paused };

class SpeechReader : public QObject {
    Q_OBJECT

public:
    explicit SpeechReader(std::shared_ptr<SpeechSynthesizing> synthesizer, QObject* parent = nullptr);
    ~SpeechReader() override;

    SpeechState state() const { return state_; }
    // Speaks the stripped text, cutting any speech first; text that strips to nothing changes
    // nothing.
    void speak(const std::string& markdown);
    // Each acts only in its state (pause while speaking, resume while paused, stop unless idle).
    void pause();
    void resume();
    void stop();

signals:
    void stateChanged();

private:
    void setState(SpeechState state);

    std::shared_ptr<SpeechSynthesizing> synthesizer_;
    std::shared_ptr<bool> alive_;  // the finish callback looks here before it touches the reader
    SpeechState state_ = SpeechState::idle;
};

}  // namespace kelvra
