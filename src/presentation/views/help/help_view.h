#pragma once

#include <QWidget>
#include <vector>

#include "domain/utilities/help_topic.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QScrollArea;

namespace kelvra {

class DesignEnvironment;

// The help window's page: a search bar over a sidebar of topic rows and a scrolling pane with
// one section per topic. Typing shows and hides the rows and sections that exist (nothing is
// rebuilt per keystroke); a row scrolls the pane so its section is at the top, animated unless
// reduce motion is on. Escape in the search bar clears a query; with none it is left to the
// window, whose Escape closes it. Ctrl+F anywhere in the window goes to the search bar.
//
// Identifiers: "help-search-field", "help-search-clear", "help-topic-<id>" (rows),
// "help-section-<id>" (sections), "help-count", "help-no-matches", "help-no-results",
// "help-content" (the scrolling pane).
class HelpView : public QWidget {
    Q_OBJECT
public:
    // The topic column's narrowest width, and the window's default size at text scale 1 is this
    // column and kContentWidth beside it, kDefaultHeight high.
    static constexpr int kSidebarWidth = 220;
    static constexpr int kContentWidth = 559;
    static constexpr int kDefaultHeight = 620;

    HelpView(const DesignEnvironment& design, std::vector<HelpTopic> topics, QWidget* parent = nullptr);
    ~HelpView() override;

    QLineEdit* searchField() const { return field_; }
    QScrollArea* contentPane() const { return content_; }
    QAbstractButton* row(const QString& id) const;
    QWidget* section(const QString& id) const;
    // Scrolls the pane so the topic's section is at the top, as far as the content allows.
    void scrollToTopic(const QString& id);
    // The topic column's width: every title whole at the current text scale, never below
    // kSidebarWidth.
    int sidebarWidth() const;
    // The default window, grown with the topic column and the text scale.
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeSearchBar();
    QWidget* makeSidebar();
    QWidget* makeContent();
    void applyQuery(const QString& query);

    const DesignEnvironment& design_;
    std::vector<HelpTopic> topics_;
    QLineEdit* field_ = nullptr;
    QAbstractButton* clear_ = nullptr;
    QLabel* count_ = nullptr;
    QWidget* noMatches_ = nullptr;
    QWidget* noResults_ = nullptr;
    QLabel* noResultsLine_ = nullptr;
    QScrollArea* content_ = nullptr;
    QScrollArea* sidebar_ = nullptr;
    std::vector<QAbstractButton*> rows_;
    std::vector<QWidget*> sections_;
    QPropertyAnimation* scroll_ = nullptr;
};

}  // namespace kelvra
