#pragma once
// The Consultant tab of the settings window: enrolling as an expert consultant and editing the
// consultant profile, over a ReviewerSettingsViewModel. Web pages open through the URL opener.

#include <QWidget>
#include <memory>

class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;

namespace kelvra {

class DesignEnvironment;
class PlatformButton;
class ReviewerSettingsViewModel;
class TextLinkButton;
class ThemedLabel;
class ToneLabel;
class UrlOpener;

class ReviewerSettingsView final : public QWidget {
    Q_OBJECT
public:
    // The model must outlive the view.
    ReviewerSettingsView(const DesignEnvironment& design, ReviewerSettingsViewModel& model,
                         std::shared_ptr<UrlOpener> opener, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QWidget* makeHeader();
    QWidget* makeForm();
    void refresh();
    void open(const std::string& address);

    const DesignEnvironment& design_;
    ReviewerSettingsViewModel& model_;
    std::shared_ptr<UrlOpener> opener_;
    QStackedWidget* state_ = nullptr;
    QWidget* loggedOut_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* form_ = nullptr;
    QWidget* banner_ = nullptr;
    ThemedLabel* rank_ = nullptr;
    QLineEdit* profession_ = nullptr;
    QPlainTextEdit* bio_ = nullptr;
    QLineEdit* domains_ = nullptr;
    QWidget* payout_ = nullptr;
    ToneLabel* message_ = nullptr;
    PlatformButton* save_ = nullptr;
    TextLinkButton* card_ = nullptr;
    bool writing_ = false;
};

}  // namespace kelvra
