// A speech engine for the tests of the read-aloud adapter. Nothing is heard: each utterance is
// "spoken" from the event loop, after say() returns, with the signals a real engine (flite) sends:
//
// - a text of at most kLongest characters: Speaking, then Ready;
// - a longer one: Speaking, then Error, the error report "Audio streaming error." and at once
//   Ready, as flite does when its audio output refuses the speech;
// - with KELVRA_TEST_TTS=no-device, every utterance: Error (once), then two error reports and no
//   other change, as flite does without an audio device.
//
// stop() drops what an utterance still had to send.

#include <QList>
#include <QLocale>
#include <QMetaObject>
#include <QTextToSpeechEngine>
#include <QTextToSpeechPlugin>
#include <QVoice>

namespace {

constexpr qsizetype kLongest = 24;

class ScriptedEngine final : public QTextToSpeechEngine {
    Q_OBJECT
public:
    using QTextToSpeechEngine::QTextToSpeechEngine;

    QList<QLocale> availableLocales() const override { return {QLocale(QLocale::English)}; }
    QList<QVoice> availableVoices() const override { return {}; }
    void say(const QString& text) override {
        later([this, text] {
            if (qEnvironmentVariable("KELVRA_TEST_TTS") == QLatin1String("no-device")) {
                setState(QTextToSpeech::Error);
                fail(QStringLiteral("No audio device specified."));
                fail(QStringLiteral("Audio device does not support format."));
                return;
            }
            setState(QTextToSpeech::Speaking);
            later([this, text] {
                if (text.size() > kLongest) {
                    setState(QTextToSpeech::Error);
                    fail(QStringLiteral("Audio streaming error."));
                }
                setState(QTextToSpeech::Ready);
            });
        });
    }
    void stop(QTextToSpeech::BoundaryHint) override {
        ++generation_;
        if (state_ == QTextToSpeech::Speaking || state_ == QTextToSpeech::Paused)
            setState(QTextToSpeech::Ready);
    }
    void pause(QTextToSpeech::BoundaryHint) override {
        if (state_ == QTextToSpeech::Speaking) setState(QTextToSpeech::Paused);
    }
    void resume() override {
        if (state_ == QTextToSpeech::Paused) setState(QTextToSpeech::Speaking);
    }
    double rate() const override { return 0; }
    bool setRate(double) override { return true; }
    double pitch() const override { return 0; }
    bool setPitch(double) override { return true; }
    QLocale locale() const override { return QLocale(QLocale::English); }
    bool setLocale(const QLocale&) override { return true; }
    double volume() const override { return 1; }
    bool setVolume(double) override { return true; }
    QVoice voice() const override { return {}; }
    bool setVoice(const QVoice&) override { return true; }
    QTextToSpeech::State state() const override { return state_; }
    QTextToSpeech::ErrorReason errorReason() const override { return reason_; }
    QString errorString() const override { return error_; }

private:
    // Runs `step` from the event loop unless stop() came first.
    template <typename Step>
    void later(Step step) {
        QMetaObject::invokeMethod(
            this,
            [this, step, generation = generation_] {
                if (generation == generation_) step();
            },
            Qt::QueuedConnection);
    }
    void setState(QTextToSpeech::State state) {
        if (state == state_) return;
        state_ = state;
        emit stateChanged(state);
    }
    void fail(const QString& error) {
        reason_ = QTextToSpeech::ErrorReason::Playback;
        error_ = error;
        emit errorOccurred(reason_, error_);
    }

    QTextToSpeech::State state_ = QTextToSpeech::Ready;
    QTextToSpeech::ErrorReason reason_ = QTextToSpeech::ErrorReason::NoError;
    QString error_;
    unsigned generation_ = 0;
};

class ScriptedEnginePlugin final : public QObject, public QTextToSpeechPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.speech.tts.plugin/6.0" FILE "scripted_engine.json")
    Q_INTERFACES(QTextToSpeechPlugin)
public:
    QTextToSpeechEngine* createTextToSpeechEngine(const QVariantMap&, QObject* parent,
                                                  QString*) const override {
        return new ScriptedEngine(parent);
    }
};

}  // namespace

#include "scripted_engine.moc"
