#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "domain/entities/app_settings.h"

class QWidget;

namespace kelvra {

class ImageStore;
struct MediaPlayerServices;
class SkillSearch;
class TextClipboard;

// Read-aloud of a text, as the explanation's Actions menu drives it.
class ConceptSpeech : public QObject {
    Q_OBJECT
public:
    enum class State { idle, speaking, paused };
    using QObject::QObject;

    virtual State state() const = 0;
    virtual void speak(const QString& text) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Also forgets the failure.
    virtual void stop() = 0;
    // Why the last reading stopped before its end, for the user; empty when it did not.
    virtual QString failure() const = 0;
    virtual void dismissFailure() = 0;

signals:
    void stateChanged();
    void failureChanged();
};

// Makes the dictation button of the chat input; the button calls `onTranscript` with the whole
// transcript each time it changes.
using VoiceInputFactory =
    std::function<QWidget*(QWidget* parent, std::function<void(const QString& transcript)> onTranscript)>;

// The shared services the Concept tab uses beside its model. Each may be left out: the controls
// that need a missing one are not offered (read-aloud, dictation) or stay disabled (Generate,
// Audio).
struct ConceptTabServices {
    // Images of the explanation and the chat.
    std::shared_ptr<ImageStore> images;
    // None: the system clipboard.
    std::shared_ptr<TextClipboard> clipboard;
    // Read-aloud; must outlive the tab.
    ConceptSpeech* speech = nullptr;
    VoiceInputFactory voiceInput;
    // Opens the video compose sheet for the loaded concept.
    std::function<void()> composeVideo;
    // Starts the narration of the loaded concept.
    std::function<void()> generateAudio;
    // The players of the concept's video and narration; none: the ready media show their
    // buttons only.
    std::shared_ptr<const MediaPlayerServices> mediaPlayers;
    // The stored global settings (the video options and model a job in progress is priced with
    // when the concept has no options of its own); none: the defaults.
    std::function<AppSettings()> settings;
    // Whether the settings ask for the cost of the last generation to be shown.
    std::function<bool()> showTokenCost;
    // The host name of the service's website, named by the expert-review button's help text.
    QString websiteHost;
    // The skills the chat can attach, for the provider in use (called on a worker).
    std::shared_ptr<SkillSearch> skillSearch;
};

}  // namespace kelvra
