#pragma once

// The "Consultant Inbox" window: on the left the inbox's four tabs with their counts and the
// requests of the chosen tab, page by page; on the right the opened request, a hint to pick one,
// or the last error with "Retry". The window's first showing makes its inbox models and starts
// the inbox poll (now, then every 30 s) and the poll of the opened request (every 8 s); hiding
// or closing the window stops both, showing it again resumes them, and a window opened anew
// starts over with new models. Each activation of the application refreshes the inbox. A reload
// that fails keeps the requests shown and says so above them; one that finds nobody signed in
// offers the log-in.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "presentation/viewmodels/reviews/reviewer_inbox_list_model.h"
#include "presentation/viewmodels/reviews/reviewer_inbox_request_model.h"
#include "shared/date_time.h"

class QLabel;
class QScrollArea;
class QSplitter;
class QStackedLayout;
class QStackedWidget;

namespace kelvra {

class ActivitySpinner;
class ApplicationEvents;
class DesignEnvironment;
class InboxLabel;
class InboxRequestList;
class InboxTab;
class PlatformButton;
class ReviewRequestDetailPane;
class UrlOpener;

class ReviewerInboxView final : public QWidget {
    Q_OBJECT
public:
    struct Services {
        // Makes the window's models; called on the first showing.
        std::function<ReviewerInboxModels()> makeModels;
        std::shared_ptr<UrlOpener> opener;
        std::string websiteBase;
        // The application's activation; none: no refresh on activation. Must outlive the view.
        ApplicationEvents* applicationEvents = nullptr;
        // Opens the log-in sheet, offered while the inbox finds nobody signed in; none: not offered.
        std::function<void()> logIn;
    };

    ReviewerInboxView(const DesignEnvironment& design, Services services, QWidget* parent = nullptr);
    ~ReviewerInboxView() override;

    // None until the window was first shown.
    ReviewerInboxListModel* listModel() const { return models_.list.get(); }
    ReviewerInboxRequestModel* requestModel() const { return models_.request.get(); }

    // A backend time stamp as a date: RFC 3339, with or without fractional seconds.
    static std::optional<TimePoint> date(const std::string& text);
    // A tab's capsule text: its title, a blank and its total (0 while its page is not loaded).
    static QString tabText(ReviewerInboxListModel::Filter filter, const ReviewerInboxListModel& list);
    // What an empty list says for a tab.
    static QString emptyText(ReviewerInboxListModel::Filter filter);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void start();
    void startPolls();
    void stopPolls();
    QWidget* buildSidebar();
    QWidget* buildRightPane();
    void refresh();
    void refreshList();
    void refreshRight();
    void fitSidebar();

    const DesignEnvironment& design_;
    Services services_;
    ReviewerInboxModels models_;

    QStackedLayout* stack_;
    ActivitySpinner* loadingSpinner_ = nullptr;
    QSplitter* split_ = nullptr;
    QWidget* sidebar_ = nullptr;
    QWidget* tabsRow_ = nullptr;
    std::vector<InboxTab*> tabs_;
    InboxLabel* refreshError_ = nullptr;
    PlatformButton* logIn_ = nullptr;
    QStackedWidget* listStack_ = nullptr;
    InboxLabel* emptyText_ = nullptr;
    InboxRequestList* list_ = nullptr;
    QStackedWidget* right_ = nullptr;
    QScrollArea* detailScroll_ = nullptr;
    ActivitySpinner* detailSpinner_ = nullptr;
    ReviewRequestDetailPane* detail_ = nullptr;
    ActivitySpinner* messageSpinner_ = nullptr;  // a picked request's first load
    InboxLabel* messageText_ = nullptr;
    PlatformButton* retry_ = nullptr;

    std::optional<ReviewerInboxListModel::Filter> listedFilter_;
    int declinedRow_ = 0;
    bool emptyTextFailed_ = false;
};

}  // namespace kelvra
