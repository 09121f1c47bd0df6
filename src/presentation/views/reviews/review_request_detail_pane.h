#pragma once

// The opened request in the consultant inbox: the header (status chip, the server's stage label,
// the link to the public page, the title, at most five domains, author, date and price), the
// author's note, the concept, the consultant's actions by status (accept, or decline in two
// steps; the review editor), the published review, the discussion under it and the message line.
// Everything comes from the inbox model and every change goes through it. The editor and the
// comment field stay the same controls while the request is refetched, so what is being typed
// keeps its place; the comment list is rebuilt only when the comments changed. Other people's
// texts (titles, notes, bodies, names, labels) are shown as plain text.

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/expert_review.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class QAbstractButton;

namespace kelvra {

class DesignEnvironment;
class PlatformButton;
class ReviewerInboxRequestModel;
class SelectableText;
class UrlOpener;

class ReviewRequestDetailPane final : public QWidget {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<UrlOpener> opener;
        std::string websiteBase;  // the service's website: the public page and its host
    };

    ReviewRequestDetailPane(const DesignEnvironment& design, ReviewerInboxRequestModel& model,
                            Services services, QWidget* parent = nullptr);

    // The comment row widgets made so far (rebuilt only when the comments change).
    int commentRowsBuilt() const { return commentRowsBuilt_; }

    // "1 star", "2 stars" … the star buttons' accessible names.
    static QString starName(int n);

signals:
    // "Really decline" was pressed for the request.
    void declineStarted(const std::string& requestId);
    // A decline confirmed from the keyboard went through: the keyboard needs a new place.
    void declinedFromKeyboard();

private:
    struct Style;
    // The pane's parts, top to bottom.
    void buildHeaderSlot();
    void buildNoteCard(const Style& style);
    void buildConceptCard(const Style& style);
    void buildActions(const Style& style);
    void buildReviewEditor(const Style& style);
    void buildPublishedReview(const Style& style);
    void buildDiscussion(const Style& style);
    void buildMessageLine(const Style& style);
    void showDetail();
    void refreshState();
    void rebuildHeader(const ReviewDetail& detail);
    void rebuildComments(const ReviewDetail& detail);
    void openPublicPage();

    const DesignEnvironment& design_;
    ReviewerInboxRequestModel& model_;
    Services services_;
    std::optional<ReviewDetail> shown_;
    int commentRowsBuilt_ = 0;

    QVBoxLayout* column_;
    QWidget* header_ = nullptr;
    QVBoxLayout* headerSlot_;
    QWidget* noteCard_;
    SelectableText* noteText_;
    SelectableText* conceptText_;
    QWidget* actions_;
    PlatformButton* accept_;
    PlatformButton* decline_;
    PlatformButton* reallyDecline_;
    QLabel* declineNotice_;
    QWidget* editor_;
    std::vector<QAbstractButton*> stars_;
    QPlainTextEdit* draft_;
    QLabel* counter_;
    PlatformButton* publish_;
    QWidget* reviewCard_;
    QLabel* reviewStars_;
    QLabel* reviewMine_;
    SelectableText* reviewBody_;
    QWidget* discussion_;
    QLabel* commentsEmpty_;
    QWidget* commentList_ = nullptr;
    QVBoxLayout* commentSlot_;
    QLineEdit* commentField_;
    PlatformButton* send_;
    QLabel* message_;
};

}  // namespace kelvra
