#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kelvra {

// A speech synthesizer as the read-aloud reader drives it. Called on the GUI thread; `onFinish`
// runs there when the utterance being spoken ends by itself (with no failure) or because the
// engine failed (with the engine's reason, never empty), never for an utterance that stop() or
// a newer speak() cut.
class SpeechSynthesizing {
public:
    using FinishHandler = std::function<void(const std::optional<std::string>& failure)>;

    virtual ~SpeechSynthesizing() = default;
    virtual void setOnFinish(FinishHandler onFinish) = 0;
    virtual void speak(const std::string& text) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
};

// Which engine events end the utterance being spoken: each speak() starts a new one, and the
// end that an engine reports after stop() belongs to the utterance that was cut. Plain logic
// of the synthesizer adapters.
class UtteranceTracker {
public:
    // A new utterance begins.
    void spoke() { ++current_; }
    // The utterance under way (if any) is being cut; the engine's next end report is its, even
    // when it comes after a newer utterance began. Called before the engine is told to stop.
    void stopped() {
        if (active()) cutPending_ = true;
        ended_ = current_;
    }
    // The engine reports that speech ended: whether it ended the current utterance (and so is a
    // finish to report). Reports without an utterance under way are not finishes.
    bool engineEnded() {
        if (cutPending_) {
            cutPending_ = false;
            return false;
        }
        if (!active()) return false;
        ended_ = current_;
        return true;
    }
    bool active() const { return ended_ != current_; }

private:
    unsigned long current_ = 0;  // utterances begun
    unsigned long ended_ = 0;    // the last that ended
    bool cutPending_ = false;
};

}  // namespace kelvra
