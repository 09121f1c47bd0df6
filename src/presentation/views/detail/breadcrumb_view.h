#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "domain/usecases/node_snapshot.h"

namespace kelvra {

class DesignEnvironment;

// The path from the board's root to the concept on show, at the top of the detail panel's
// header (object name "breadcrumb"): each ancestor a link in the accent colour (object name
// "breadcrumb-" and its id) that calls `onTap` with its id, then the concept's own title in
// semibold, which does nothing. Chevrons separate the items; a long path wraps onto further
// lines, 2 below each other, keeping its order.
class BreadcrumbView : public QWidget {
    Q_OBJECT
public:
    BreadcrumbView(const DesignEnvironment& design, std::vector<BreadcrumbSegment> segments,
                   std::function<void(const Uuid&)> onTap, QWidget* parent = nullptr);

    const std::vector<BreadcrumbSegment>& segments() const { return segments_; }
    // Rebuilds the row for another path (nothing when it is the same).
    void setSegments(std::vector<BreadcrumbSegment> segments);

private:
    void rebuild();

    const DesignEnvironment& design_;
    std::vector<BreadcrumbSegment> segments_;
    std::function<void(const Uuid&)> onTap_;
};

}  // namespace kelvra
