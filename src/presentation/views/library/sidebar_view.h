#pragma once

#include <QUrl>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/search_result.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"

class QLabel;
class QStackedLayout;
class QAbstractButton;

namespace kelvra {

class BoardExports;
class BoardListModel;
class BoardListView;
class Confirmations;
class DesignEnvironment;
class GuidedTour;
class SearchOverlay;

// What the library column opens outside itself.
struct SidebarActions {
    std::function<void()> openSettings;                         // the settings window
    std::function<void(const QString& identifier)> openWindow;  // a single window, e.g. "logged-events"
    std::function<void(const QUrl& url)> openUrl;               // the default browser (none: the desktop's)
};

// A page of the service's website linked from the library's footer.
struct SupportLink {
    const char* id;                  // "support", "privacy", "reportIssue"
    const char* label;               // shown verbatim
    const char* accessibilityLabel;  // spoken
    const char* path;                // on the website
};

// The library column of the main window, 240 wide at text scale 1 (object name "sidebar"): the search
// trigger, the "Boards" heading with the "New Board" button and the board list, the tour row (only while
// there is a tour and it is not running), the settings row with the logged-events button, and the footer
// links. It shows the concept search overlay in place of its content while the model says so, and asks before
// a board is deleted. It starts no work of its own: the main window loads the list.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    // The width at text scale 1; it grows with the text and with what the footer needs.
    static constexpr int kWidth = 240;
    static constexpr const char* kEmptyText = "No boards yet. Create one to start.";

    // Everything passed by reference must outlive the view.
    struct Dependencies {
        SidebarViewModel& model;
        GuidedTour& tour;
        BoardExports& exports;
        Confirmations& confirmations;
        std::function<void(const Uuid&)> onOpenBoard;
        std::function<void()> onNewBoard;
        std::function<void(const SearchResult&)> onSelectResult;
        std::string websiteBase;  // the footer links' website
        SidebarActions actions;
    };
    SidebarView(const DesignEnvironment& design, Dependencies dependencies, QWidget* parent = nullptr);
    ~SidebarView() override;

    // The board loaded on the canvas: its row is the active one.
    void setLoadedBoardId(const std::optional<Uuid>& id);

    // The footer's links in their order, and the address of one on the website: the base
    // without one final "/", then the path.
    static const std::array<SupportLink, 3>& supportLinks();
    static QUrl site(const std::string& websiteBase, const char* path);

    // The board waiting for the delete confirmation.
    const std::optional<BoardSummary>& pendingDeleteBoard() const { return pendingDelete_; }
    // Asks to delete a board (what its trash button and menu item do).
    void requestDelete(const Uuid& id);

    SearchOverlay* searchOverlay() const { return overlay_; }
    BoardListView* boardList() const { return list_; }
    BoardListModel& boardRows() const { return *rows_; }
    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    static constexpr int kColumnMargin = 12;
    static constexpr int kFooterSpacing = 4;
    void fitWidth();
    QWidget* footer_ = nullptr;
    std::vector<QWidget*> footerUnits_;
    void refreshOverlay();
    void refreshTour();
    void refreshEmpty();
    void confirmPendingDelete();
    void animateOverlay(bool in);

    const DesignEnvironment& design_;
    SidebarViewModel& model_;
    std::function<void(const Uuid&)> onOpenBoard_;
    std::function<void()> onNewBoard_;
    std::function<void(const SearchResult&)> onSelectResult_;
    GuidedTour& tour_;
    BoardExports& exports_;
    Confirmations& confirmations_;
    std::string websiteBase_;
    SidebarActions actions_;

    QStackedLayout* stack_;
    QWidget* content_;
    BoardListModel* rows_;
    BoardListView* list_;
    QLabel* empty_;
    QAbstractButton* tourRow_;
    SearchOverlay* overlay_ = nullptr;
    std::optional<BoardSummary> pendingDelete_;
};

}  // namespace kelvra
