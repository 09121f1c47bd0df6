#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "domain/speech/speech_synthesizing.h"

class QTextToSpeech;

namespace kelvra {

// Read-aloud through Qt TextToSpeech (the default engine; flite where no speech daemon runs),
// at the engine's default voice, rate, pitch and volume. An engine that is missing or fails
// reports a finish, so the reader never stays speaking with nothing to hear. GUI thread.
class SystemSpeechSynthesizer final : public QObject, public SpeechSynthesizing {
    Q_OBJECT

public:
    // `engine`: a Qt TextToSpeech engine name; empty for the default.
    explicit SystemSpeechSynthesizer(const QString& engine = {}, QObject* parent = nullptr);
    ~SystemSpeechSynthesizer() override;

    void setOnFinish(std::function<void()> onFinish) override;
    void speak(const std::string& text) override;
    void pause() override;
    void resume() override;
    void stop() override;

private:
    void engineStateChanged();
    void finish();

    QTextToSpeech* speech_ = nullptr;
    UtteranceTracker utterances_;
    std::function<void()> onFinish_;
};

}  // namespace kelvra
