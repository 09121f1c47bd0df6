#pragma once

#include "presentation/views/concept/concept_tab_services.h"

namespace kelvra {

class SpeechReader;

// The Concept tab's read-aloud over the application's one reader: the explanation's Markdown is
// handed to the reader as it stands (the reader strips it), and the reader's state and failure
// changes are passed on.
class ReaderConceptSpeech final : public ConceptSpeech {
    Q_OBJECT
public:
    explicit ReaderConceptSpeech(SpeechReader& reader, QObject* parent = nullptr);

    State state() const override;
    void speak(const QString& text) override;
    void pause() override;
    void resume() override;
    void stop() override;
    QString failure() const override;
    void dismissFailure() override;

private:
    SpeechReader& reader_;
};

}  // namespace kelvra
