#pragma once

// The consultants suggested for a concept, one painted card each (avatar, name, tier badge,
// rating, domains, bio, the fee and the check mark), painted only where they are in view, and
// after the cards a row "Finding consultants…" while a page loads or the empty text once the
// search found nobody. Every card that comes into view is reported (the model asks for the next
// page from it); pressing a card, or Return or Space on it, reports it. Plain text throughout.

#include <QListView>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/expert_review.h"

namespace kelvra {

class DesignEnvironment;
class ReviewerCardRows;

class ReviewerCardList final : public QListView {
    Q_OBJECT
public:
    explicit ReviewerCardList(const DesignEnvironment& design, QWidget* parent = nullptr);
    ~ReviewerCardList() override;

    // The cards, the chosen consultant's id and the text of the row after the cards (none: no
    // row). A list that extends the previous one keeps its scroll position.
    void setCards(const std::vector<SuggestedReviewer>& reviewers, std::optional<std::string> selectedId,
                  std::optional<QString> footer, bool footerBusy);

    int cardCount() const;
    const std::optional<QString>& footer() const { return footer_; }
    QRect rowRect(int row) const;

    // What a card shows.
    struct CardTexts {
        QString avatarLetter;
        QString name;
        QString badge;
        bool badgePurple = false;
        QString rating;   // empty: none shown
        QString domains;  // empty: no line
        QString bio;      // empty: no line
    };
    static CardTexts texts(const SuggestedReviewer& reviewer);

    int takePaintedRows();

    std::function<void(std::size_t index)> onCardAppeared;
    std::function<void(std::size_t index)> onPressCard;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class ReviewerCardDelegate;
    void reportVisible();

    const DesignEnvironment& design_;
    ReviewerCardRows* rows_;
    std::optional<std::string> selectedId_;
    std::optional<QString> footer_;
    int painted_ = 0;
};

}  // namespace kelvra
