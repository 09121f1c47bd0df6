#pragma once

// The sheet in which an author asks a consultant for a paid review of one concept: the picker
// (the concept, the search, the suggested consultants as cards, the note and "Submit & Pay
// $7.99" once one is chosen, the error line) and, after a submission, the success view with the
// payment step (only for a payment page the browser may be given), the tracking page and "Done".
// A page no browser could be opened for is shown as an address to copy.
// "Cancel" closes it at any time; a submission still under way then shows nothing. The sheet
// owns its model: everything it holds is gone when it closes.

#include <QDialog>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;

namespace kelvra {

class DesignEnvironment;
class InboxLabel;
class PlatformButton;
class RequestReviewModel;
class ReviewerCardList;
class UrlOpener;

class RequestReviewSheet final : public QDialog {
    Q_OBJECT
public:
    RequestReviewSheet(const DesignEnvironment& design, std::unique_ptr<RequestReviewModel> model,
                       std::shared_ptr<UrlOpener> opener, QWidget* parent = nullptr);
    ~RequestReviewSheet() override;

    RequestReviewModel& model() const { return *model_; }

    // The concept the sheet was opened for is gone (deleted, or its board closed or deleted): the
    // sheet closes, unless its request was already sent (its payment and tracking pages stay).
    void conceptGone();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void buildSuccess();
    // Opens the page; without a browser, shows the address with a Copy button.
    void openInBrowser(const std::string& url);

    const DesignEnvironment& design_;
    std::unique_ptr<RequestReviewModel> model_;
    std::shared_ptr<UrlOpener> opener_;
    bool appeared_ = false;

    QStackedWidget* stack_;
    QLineEdit* search_;
    ReviewerCardList* cards_;
    QWidget* noteBlock_;
    InboxLabel* noteLabel_;
    QPlainTextEdit* note_;
    PlatformButton* submit_;
    InboxLabel* error_;
    QWidget* success_ = nullptr;
    QWidget* noBrowser_ = nullptr;
    QLineEdit* address_ = nullptr;
};

}  // namespace kelvra
