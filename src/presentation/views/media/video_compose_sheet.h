#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "domain/entities/media_options.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;

namespace kelvra {

class DesignEnvironment;
class VideoComposeSheetModel;
class SVButton;
class PlatformButton;

// The modal sheet in which the options of one concept's video are shaped just before it is made:
// the eight option pickers, a custom addition to the prompt, and two ways to start. It edits a
// copy of the options it is given and stores nothing: "Generate" hands the options as they stand
// to `onGenerate`, "New variation" the same without a seed, and "Cancel" (or Escape) calls
// `onCancel`. It never closes itself: its presenter closes it from either callback.
class VideoComposeSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 560;
    static constexpr int kRulesMaxLines = 4;

    VideoComposeSheet(const DesignEnvironment& design, VideoComposeOptions options,
                      const QString& conceptTitle, const QString& boardVideoRules,
                      std::function<void(VideoComposeOptions)> onGenerate, std::function<void()> onCancel,
                      QWidget* parent = nullptr);
    ~VideoComposeSheet() override;

    const VideoComposeOptions& options() const;
    // The eight pickers in reading order (row by row, left to right).
    const std::vector<QComboBox*>& pickers() const { return pickers_; }
    QPlainTextEdit* customPrompt() const { return prompt_; }
    // The rules as shown (the first four lines); empty without rules.
    QString shownRules() const;

    // Escape: the same as "Cancel".
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fitPromptHeight();
    void fitHeight();

    const DesignEnvironment& design_;
    VideoComposeSheetModel* model_;
    std::function<void(VideoComposeOptions)> onGenerate_;
    std::function<void()> onCancel_;
    std::vector<QComboBox*> pickers_;
    QPlainTextEdit* prompt_ = nullptr;
    QLabel* rules_ = nullptr;
    QString fullRules_;
};

}  // namespace kelvra
