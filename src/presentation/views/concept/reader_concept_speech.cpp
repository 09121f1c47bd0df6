/*
 * Translates between the tab's speech interface and the shared reader: commands go down to it, its
 * signals come up, and state and failure are asked of it at each call rather than stored.
 */
#include "presentation/views/concept/reader_concept_speech.h"

#include "presentation/viewmodels/voice/speech_reader.h"

namespace kelvra {

ReaderConceptSpeech::ReaderConceptSpeech(SpeechReader& reader, QObject* parent)
    : ConceptSpeech(parent), reader_(reader) {
    connect(&reader_, &SpeechReader::stateChanged, this, &ConceptSpeech::stateChanged);
    connect(&reader_, &SpeechReader::failureChanged, this, &ConceptSpeech::failureChanged);
}

ConceptSpeech::State ReaderConceptSpeech::state() const {
    // There is no default case, so a compiler can warn when SpeechState gains a value. The return
    // after the switch reports anything unlisted as idle.
    switch (reader_.state()) {
        case SpeechState::idle:
            return State::idle;
        case SpeechState::speaking:
            return State::speaking;
        case SpeechState::paused:
            return State::paused;
    }
    return State::idle;
}

void ReaderConceptSpeech::speak(const QString& text) {
    reader_.speak(text.toStdString());
}
void ReaderConceptSpeech::pause() {
    reader_.pause();
}
void ReaderConceptSpeech::resume() {
    reader_.resume();
}
void ReaderConceptSpeech::stop() {
    reader_.stop();
}
QString ReaderConceptSpeech::failure() const {
    // No failure becomes a null QString, for which isEmpty() is true.
    return reader_.failure() ? QString::fromStdString(*reader_.failure()) : QString();
}
void ReaderConceptSpeech::dismissFailure() {
    reader_.dismissFailure();
}

}  // namespace kelvra
