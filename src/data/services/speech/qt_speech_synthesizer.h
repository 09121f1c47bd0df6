#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "domain/speech/speech_synthesizing.h"

class QTextToSpeech;

namespace kelvra {

// Read-aloud through Qt TextToSpeech (the default engine; flite where no speech daemon runs),
// at the engine's default voice, rate, pitch and volume. An engine that is missing or fails
// reports a failed finish with its reason, so the reader never stays speaking with nothing to
// hear and never takes a failure for the end of the text. Finishes are reported from the event
// loop, after what the engine still sends about the utterance that ended. GUI thread.
class SystemSpeechSynthesizer final : public QObject, public SpeechSynthesizing {
    Q_OBJECT

public:
    // `engine`: a Qt TextToSpeech engine name; empty for the default.
    explicit SystemSpeechSynthesizer(const QString& engine = {}, QObject* parent = nullptr);
    ~SystemSpeechSynthesizer() override;

    void setOnFinish(FinishHandler onFinish) override;
    void speak(const std::string& text) override;
    void pause() override;
    void resume() override;
    void stop() override;

private:
    void engineStateChanged();
    void engineFailed(const QString& reason);
    void finish(const std::optional<std::string>& failure);

    QTextToSpeech* speech_ = nullptr;
    UtteranceTracker utterances_;
    // The engine is in its error state: the ready state it goes back to next is no end of an
    // utterance (the failure already ended it).
    bool afterError_ = false;
    // speak() and stop() calls so far: a finish report made before the last of them is stale.
    unsigned long calls_ = 0;
    FinishHandler onFinish_;
};

}  // namespace kelvra
