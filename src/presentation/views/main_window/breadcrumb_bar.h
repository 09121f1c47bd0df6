#pragma once
// The bar of recently visited places under the top bar: "Latest:" and the last crumbs, each but
// the last a link back to its place, the last the current place in plain text.

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "presentation/viewmodels/main_window/navigation_history.h"

class QHBoxLayout;

namespace kelvra {

class DesignEnvironment;

class BreadcrumbBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;
    static constexpr std::size_t kShownCrumbs = 5;
    using Destination = NavigationHistory::Destination;

    BreadcrumbBar(const DesignEnvironment& design,
                  std::function<std::string(const Destination&)> displayTitle,
                  std::function<void(const Destination&)> onSelect, QWidget* parent = nullptr);

    // The crumbs to show, oldest first; the last is the current place.
    void setCrumbs(std::vector<Destination> crumbs);
    // The last kShownCrumbs of a history (all when fewer).
    static std::vector<Destination> lastCrumbs(const std::vector<Destination>& entries);
    // Refreshes the crumb texts (titles changed in the library).
    void refreshTexts();

private:
    void rebuild();

    const DesignEnvironment& design_;
    std::function<std::string(const Destination&)> displayTitle_;
    std::function<void(const Destination&)> onSelect_;
    std::vector<Destination> crumbs_;
    QHBoxLayout* row_;
};

}  // namespace kelvra
