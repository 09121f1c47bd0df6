#include "data/services/speech/qt_speech_synthesizer.h"

#include <QMetaObject>
#include <QTextToSpeech>

#include <utility>

namespace kelvra {

namespace {

// The engine's own words where it gave some.
std::string failureText(const QString& reason) {
    return reason.trimmed().isEmpty() ? std::string("the speech engine reported an error")
                                      : reason.trimmed().toStdString();
}

}  // namespace

SystemSpeechSynthesizer::SystemSpeechSynthesizer(const QString& engine, QObject* parent) : QObject(parent) {
    speech_ = engine.isEmpty() ? new QTextToSpeech(this) : new QTextToSpeech(engine, this);
    connect(speech_, &QTextToSpeech::stateChanged, this, [this] { engineStateChanged(); });
    // An engine reports each failure here, after it has entered its error state, also when it was
    // in that state already (a second failure changes no state).
    connect(speech_, &QTextToSpeech::errorOccurred, this,
            [this](QTextToSpeech::ErrorReason, const QString& reason) { engineFailed(reason); });
}

SystemSpeechSynthesizer::~SystemSpeechSynthesizer() {
    onFinish_ = nullptr;
    speech_->disconnect(this);
}

void SystemSpeechSynthesizer::setOnFinish(FinishHandler onFinish) {
    onFinish_ = std::move(onFinish);
}

void SystemSpeechSynthesizer::speak(const std::string& text) {
    ++calls_;
    utterances_.spoke();
    if (speech_->state() == QTextToSpeech::Error &&
        speech_->errorReason() == QTextToSpeech::ErrorReason::Initialization) {
        // No engine to speak (one that failed to load says nothing more): the utterance fails at
        // once, reported after this call returns.
        utterances_.engineEnded();
        finish(failureText(speech_->errorString()));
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
    ++calls_;
    utterances_.stopped();
    speech_->stop();
}

void SystemSpeechSynthesizer::engineStateChanged() {
    switch (speech_->state()) {
        case QTextToSpeech::Error:
            afterError_ = true;
            return;
        case QTextToSpeech::Ready:
            // Back from an error: that utterance ended with the failure report.
            if (std::exchange(afterError_, false)) return;
            if (utterances_.engineEnded()) finish(std::nullopt);
            return;
        case QTextToSpeech::Speaking:
        case QTextToSpeech::Paused:
            afterError_ = false;
            return;
    }
}

void SystemSpeechSynthesizer::engineFailed(const QString& reason) {
    if (utterances_.engineEnded()) finish(failureText(reason));
}

void SystemSpeechSynthesizer::finish(const std::optional<std::string>& failure) {
    // From the event loop: what the engine still sends about the utterance that ended (flite
    // reports a missing audio device twice) comes first, and is not taken for the next one. A
    // speak() or stop() in between makes the report stale.
    QMetaObject::invokeMethod(
        this,
        [this, failure, calls = calls_] {
            if (calls == calls_ && onFinish_) onFinish_(failure);
        },
        Qt::QueuedConnection);
}

}  // namespace kelvra
