#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "domain/entities/search_result.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace kelvra {

class AnimatedValue;
class DesignEnvironment;
class SidebarViewModel;

// One hit of the concept search: its title above its path, on a rounded highlight while it is
// the keyboard selection or under the pointer (both look the same). To accessibility one button
// named "<title>, <path>" with the hint "Show this concept", selected while it is the keyboard
// selection.
class SearchResultRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr const char* kHint = "Show this concept";

    SearchResultRow(const DesignEnvironment& design, SearchResult result, QWidget* parent = nullptr);

    const SearchResult& result() const { return result_; }
    bool isFocusedRow() const { return focused_; }
    void setFocusedRow(bool focused);
    bool isHovered() const { return hovered_; }
    // Fades in after `delayMs` (at once under reduce motion).
    void fadeIn(int delayMs);
    qreal opacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    const DesignEnvironment& design_;
    SearchResult result_;
    bool focused_ = false;
    bool hovered_ = false;
    AnimatedValue* highlight_;
    AnimatedValue* opacity_;
};

// The panel in which the user finds any concept across all boards, over the model's overlay
// state: a close button and the search field, then the loading row, the empty-state line or the
// hits with their count (early ones keep the loading row beside them), the line saying how many
// concepts of maps over the size limit were not searched ("search-unsearched"), and the "Show
// flagged" checkbox. Escape closes, Return chooses the
// selected hit, the arrows move the selection; each of these keys goes no further. Object name
// "search-overlay"; the field "search-field", the empty line "search-empty", the checkbox
// "search-show-flagged". It holds no search logic and never hides itself: `onClose` does that.
class SearchOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kPlaceholder = "Type to search\u2026";
    static constexpr const char* kSearchingText = "Searching\u2026";
    static constexpr const char* kNoResultsText = "No concepts found. Try a different search.";
    // While early results show and the settled ones are still searched for.
    static constexpr const char* kNoResultsSoFarText = "No concepts found so far.";
    // Under the hits (or the empty line) when maps over the size limit were searched in part.
    static constexpr const char* kUnsearchedText =
        "%1 concepts in maps over the %2-concept limit were not searched.";
    static constexpr const char* kUnsearchedOneText =
        "1 concept in a map over the %1-concept limit was not searched.";
    static constexpr const char* kTooShortText = "Type at least %1 characters to search.";
    static constexpr const char* kShowFlaggedText = "Show flagged";

    SearchOverlay(const DesignEnvironment& design, SidebarViewModel& model,
                  std::function<void(const SearchResult&)> onSelect, std::function<void()> onClose,
                  QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QCheckBox* showFlagged() const { return flagged_; }
    std::vector<SearchResultRow*> rows() const { return rows_; }
    // What the content area shows.
    enum class Content { loading, empty, results };
    Content content() const { return content_; }
    QString emptyText() const;
    QString countText() const;
    // The line about the concepts not searched; empty when it is hidden.
    QString unsearchedText() const;
    // That line for a count of concepts not searched (none for 0).
    static QString unsearchedTextFor(std::int64_t unsearched);

    // The empty-state line for a query as typed: too short (blanks at the ends not counted, line
    // breaks counted) or nothing found.
    static QString emptyTextFor(const QString& query);

protected:
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handleKey(int key);
    void refresh();
    void rebuildRows();

    const DesignEnvironment& design_;
    SidebarViewModel& model_;
    std::function<void(const SearchResult&)> onSelect_;
    std::function<void()> onClose_;
    QLineEdit* field_;
    QWidget* loading_;
    QLabel* empty_;
    QLabel* unsearched_;
    QScrollArea* results_;
    QLabel* count_;
    QVBoxLayout* rowsLayout_;
    QCheckBox* flagged_;
    std::vector<SearchResultRow*> rows_;
    std::vector<SearchResult> shown_;
    Content content_ = Content::empty;
    bool appeared_ = false;
};

}  // namespace kelvra
