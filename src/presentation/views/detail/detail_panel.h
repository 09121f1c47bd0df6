#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "domain/entities/enums.h"
#include "presentation/views/detail/detail_panel_models.h"
#include "shared/uuid.h"

class QClipboard;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QVBoxLayout;

namespace kelvra {

class BreadcrumbView;
class DesignEnvironment;
class MoreTab;
class NodeOptionsMenu;
class SVTabBar;
class SymbolView;
class LineLimitedText;

// What the detail panel's window does for the panel.
struct DetailPanelActions {
    // Selects this concept on the canvas (the window then loads it into the model).
    std::function<void(const Uuid&)> onNavigate;
    std::function<void()> onShowHistory;
    // Offers the export of the board.
    std::function<void()> onExport;
    // Prepares the concept's share image and shows its preview.
    std::function<void()> onShareImage;
    // Opens the request for an expert review of the concept with its title and explanation
    // (empty without one). None: the review is not offered.
    std::function<void(const std::string& title, const std::string& body)> onRequestReview;
};

// What the panel is built with besides its models and actions.
struct DetailPanelParts {
    // Makes the Concept tab; its argument opens the review request (empty when none is
    // offered). Made once, when the tab is first shown; none: the tab is left empty.
    std::function<QWidget*(std::function<void()> onSubmitForReview)> makeConceptTab;
    // The settings' concept icons switch, read whenever the header is drawn.
    std::function<bool()> conceptIconsEnabled;
    // Where "Copy as Markdown" writes; none: the application's clipboard.
    QClipboard* clipboard = nullptr;
};

// The content of the detail panel window: with a concept loaded, a header (path, icon, title
// that renames on a double click, flag mark and the options menu), the tab bar over the
// Concept, More…, Notes and, while a quiz can be had, Quiz tabs, and the selected tab's content;
// without one, an empty state. It changes the models directly only through the selected tab, the
// title draft and the tabs' own drafts; everything else goes through the models' operations.
class NodeDetailPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kEmptyTitle = "Select a concept";
    static constexpr const char* kEmptyText =
        "Click a node on the canvas to see its explanation, chat, and notes.";

    NodeDetailPanel(const DesignEnvironment& design, const DetailPanelModels& models,
                    DetailPanelActions actions, DetailPanelParts parts, QWidget* parent = nullptr);
    ~NodeDetailPanel() override;

    // The tab whose content shows: the selected one, except the Concept tab for a Quiz tab that
    // is not offered.
    DetailTab shownTab() const { return shownTab_; }
    bool isEditingTitle() const { return editingTitle_; }
    // Starts renaming (what a double click on the title does).
    void beginTitleEdit();
    // The current tab's content.
    QWidget* tabContent() const { return current_; }
    SVTabBar* tabBar() const { return tabBar_; }
    NodeOptionsMenu* optionsMenu() const { return menu_; }
    QLineEdit* titleField() const { return titleField_; }

    // The id, title and badge of each tab the bar lists for this state.
    static QString tabId(DetailTab tab);
    static std::optional<DetailTab> tabFromId(const QString& id);

signals:
    // The width the tabs lay themselves out for (the panel's own width).
    void panelWidthChanged(int width);

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildEmptyState();
    QWidget* buildConceptView();
    void onTitleDraftChanged();
    void onSelectedTabChanged();
    void refreshAll();
    void refreshHeader();
    void refreshTitle();
    void refreshTabs();
    void refreshContent();
    void commitTitle();
    void endTitleEdit();
    void requestReview();
    void copyMarkdown();

    const DesignEnvironment& design_;
    DetailPanelModels models_;
    DetailPanelActions actions_;
    DetailPanelParts parts_;

    QStackedLayout* pages_;
    QWidget* emptyPage_;
    QWidget* conceptPage_;
    BreadcrumbView* breadcrumb_;
    SymbolView* icon_ = nullptr;
    QWidget* iconSlot_;
    LineLimitedText* title_;
    QLineEdit* titleField_;
    SymbolView* flagMark_;
    NodeOptionsMenu* menu_;
    SVTabBar* tabBar_;
    QVBoxLayout* contentSlot_;
    QWidget* current_ = nullptr;
    QWidget* conceptTab_ = nullptr;
    MoreTab* moreTab_ = nullptr;
    DetailTab shownTab_ = DetailTab::concept_;
    bool contentBuilt_ = false;
    bool editingTitle_ = false;
};

}  // namespace kelvra
