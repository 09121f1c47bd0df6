#pragma once

// Reads a concept's explanation aloud: the Markdown is stripped first, then spoken by the
// synthesizer. One reader serves the whole run (views share it, so speech goes on when a view
// goes). GUI thread.

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "domain/speech/read_aloud_plan.h"
#include "domain/speech/speech_synthesizing.h"

namespace kelvra {

class DiagnosticLog;

enum class SpeechState : std::uint8_t { idle, speaking, paused };

class SpeechReader : public QObject {
    Q_OBJECT

public:
    // `log` (none: nothing is logged) records each reading the engine could not finish.
    explicit SpeechReader(std::shared_ptr<SpeechSynthesizing> synthesizer,
                          std::shared_ptr<DiagnosticLog> log = {}, QObject* parent = nullptr);
    ~SpeechReader() override;

    SpeechState state() const { return state_; }
    // Speaks the stripped text, cutting any speech first; text that strips to nothing changes
    // nothing. The text goes to the engine whole; where the engine fails on it, it is spoken
    // again in smaller pieces (ReadAloudPlan), and where even those fail the reading ends as
    // failed.
    void speak(const std::string& markdown);
    // Each acts only in its state (pause while speaking, resume while paused, stop unless idle).
    // stop() also forgets a failure shown.
    void pause();
    void resume();
    void stop();

    // Why the last reading ended before its end, for the user; none after a reading that ended
    // well, and from the next speak() or stop() on.
    const std::optional<std::string>& failure() const { return failure_; }
    void dismissFailure();

signals:
    void stateChanged();
    void failureChanged();

private:
    void pieceEnded(const std::optional<std::string>& engineFailure);
    void fail(const std::string& engineFailure);
    void setState(SpeechState state);
    void setFailure(std::optional<std::string> failure);

    std::shared_ptr<SpeechSynthesizing> synthesizer_;
    std::shared_ptr<DiagnosticLog> log_;
    std::shared_ptr<bool> alive_;  // the finish callback looks here before it touches the reader
    SpeechState state_ = SpeechState::idle;
    // What is being read; none while idle.
    std::optional<ReadAloudPlan> plan_;
    // A piece ended while paused: the next one starts on resume().
    bool nextOnResume_ = false;
    std::optional<std::string> failure_;
};

}  // namespace kelvra
