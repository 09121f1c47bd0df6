#pragma once

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QWidget>
#include <functional>
#include <optional>

#include "shared/uuid.h"

namespace kelvra {

class DesignEnvironment;
class ErrorBanner;
class MediaToggleBar;
class NewBoardViewModel;
class SVButton;
class SkillAutocomplete;
class SkillAutocompleteModel;
class ThemedLabel;

// The topic field's text: one line that grows with its text up to four lines, then scrolls.
// Return sends (Shift+Return breaks the line). Its rounded frame is drawn by its parent.
class TopicField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 4;

    TopicField(const DesignEnvironment& design, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The height the field takes for its text now.
    int fittedHeight() const;

signals:
    void returnPressed();
    void focusChanged(bool focused);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void fitHeight();
    const DesignEnvironment& design_;
};

// The send square: an up arrow on the accent, dimmed and disabled while nothing can be sent.
class SendButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSide = 40;
    explicit SendButton(const DesignEnvironment& design, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(kSide, kSide); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
};

// The screen on which a board is started from a topic, in the canvas area: a heading, the
// skills picker (while skills are installed), the topic with dictation and a send or stop
// square, the media chips and the failure of the last creation. Everything it shows is the
// model's, except whether the skills picker is open.
class NewBoardComposeView : public QWidget {
    Q_OBJECT
public:
    // Makes the dictation button for the input row; it calls `onTranscription` with the whole
    // text recognised so far. None: no dictation.
    using VoiceButtonFactory =
        std::function<QWidget*(QWidget* parent, std::function<void(const QString&)> onTranscription)>;

    static constexpr int kMaxColumnWidth = 480;

    NewBoardComposeView(const DesignEnvironment& design, NewBoardViewModel& model,
                        std::optional<Uuid> graphId, VoiceButtonFactory voiceButton = {},
                        QWidget* parent = nullptr);
    ~NewBoardComposeView() override;

    const std::optional<Uuid>& graphId() const { return graphId_; }
    bool skillsExpanded() const { return skillsExpanded_; }
    // The skills toggle's text ("Skills", "Skills (3)" or "Skills ▴").
    QString skillsToggleText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void submit();
    void refresh();
    void refreshError();
    void setSkillsExpanded(bool expanded);

    const DesignEnvironment& design_;
    NewBoardViewModel& model_;
    std::optional<Uuid> graphId_;
    bool skillsExpanded_ = false;
    bool focusedOnce_ = false;

    QWidget* column_;
    QAbstractButton* skillsToggle_;
    SkillAutocompleteModel* skillModel_;
    SkillAutocomplete* skillChooser_;
    QWidget* topicFrame_;
    TopicField* topic_;
    SendButton* send_;
    SVButton* stop_;
    MediaToggleBar* media_;
    QWidget* errorHolder_;
    ErrorBanner* error_ = nullptr;
};

}  // namespace kelvra
