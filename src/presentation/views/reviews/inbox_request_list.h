#pragma once

// The consultant inbox's request list: one painted row per request (the status chip, the stars
// of a published review, the price, the title on at most two lines, the author and the date) and,
// while more requests exist, a last row "Load more (n of N)". Rows are painted only where they
// are in view, and their heights are measured once per width. Pressing a row that is not the
// selected one reports its id; pressing the last row asks for the next page. Return or Space on
// the current row does the same. Every text is drawn as plain text.

#include <QListView>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/expert_review.h"

namespace kelvra {

class DesignEnvironment;
class InboxRequestRows;

class InboxRequestList final : public QListView {
    Q_OBJECT
public:
    explicit InboxRequestList(const DesignEnvironment& design, QWidget* parent = nullptr);
    ~InboxRequestList() override;

    // What the rows show. A list that extends the previous one keeps its scroll position; the
    // selection alone only repaints.
    void setItems(std::vector<ReviewInboxItem> items, std::optional<std::string> selectedId,
                  std::optional<QString> loadMoreText);

    const std::vector<ReviewInboxItem>& items() const;
    const std::optional<std::string>& selectedId() const { return selectedId_; }
    const std::optional<QString>& loadMoreText() const { return loadMoreText_; }

    // The row's rectangle in the viewport (the load-more row is the one after the items).
    QRect rowRect(int row) const;

    // The texts a row shows, in drawing order.
    struct RowTexts {
        QString chip;
        QString stars;
        QString price;
        QString title;
        QString author;
        QString date;
    };
    static RowTexts texts(const ReviewInboxItem& item);

    // Rows painted since the last call (measures that only rows in view are drawn).
    int takePaintedRows();

    std::function<void(const std::string& id)> onPressRow;
    std::function<void()> onLoadMore;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class InboxRowDelegate;
    void press(const QModelIndex& index);

    const DesignEnvironment& design_;
    InboxRequestRows* rows_;
    std::optional<std::string> selectedId_;
    std::optional<QString> loadMoreText_;
    int painted_ = 0;
};

}  // namespace kelvra
