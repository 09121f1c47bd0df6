#include "data/services/speech/qt_speech_synthesizer.h"

#include <QMetaObject>
#include <QTextToSpeech>

namespace kelvra {

SystemSpeechSynthesizer::SystemSpeechSynthesizer(const QString& engine, QObject* parent) : QObject(parent) {
    speech_ = engine.isEmpty() ? new QTextToSpeech(this) : new QTextToSpeech(engine, this);
    connect(speech_, &QTextToSpeech::stateChanged, this, [this] { engineStateChanged(); });
}

SystemSpeechSynthesizer::~SystemSpeechSynthesizer() {
    onFinish_ = nullptr;
    speech_->disconnect(this);
}

void SystemSpeechSynthesizer::setOnFinish(std::function<void()> onFinish) {
    onFinish_ = std::move(onFinish);
}

void SystemSpeechSynthesizer::speak(const std::string& text) {
    utterances_.spoke();
    if (speech_->state() == QTextToSpeech::Error) {
        // No engine to speak: the utterance ends at once, after this call returns.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (utterances_.engineEnded()) finish();
            },
            Qt::QueuedConnection);
        return;
    }
    speech_->say(QString::fromStdString(text));
}

void SystemSpeechSynthesizer::pause() {
    speech_->pause();
}

void SystemSpeechSynthesizer::resume() {
    speech_->resume();
}

void SystemSpeechSynthesizer::stop() {
    utterances_.stopped();
    speech_->stop();
}

void SystemSpeechSynthesizer::engineStateChanged() {
    const QTextToSpeech::State state = speech_->state();
    if (state != QTextToSpeech::Ready && state != QTextToSpeech::Error) return;
    if (utterances_.engineEnded()) finish();
}

void SystemSpeechSynthesizer::finish() {
    if (onFinish_) onFinish_();
}

}  // namespace kelvra
