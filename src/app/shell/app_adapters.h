#pragma once

// What the main window's views ask of features, answered by the application's own models, or
// plainly refused where the feature is not part of this version.

#include <QWidget>

#include "presentation/viewmodels/workspace/guided_tour.h"

namespace kelvra {

// No guided tour in this version: it counts as finished and dismissed, and is not offered.
class FinishedGuidedTour final : public GuidedTour {
    Q_OBJECT
public:
    using GuidedTour::GuidedTour;
    bool isAvailable() const override { return false; }
    int tipIndex() const override { return 0; }
    int tipCount() const override { return 0; }
    bool isDismissed() const override { return true; }
    void resumeTour() override {}
};


}  // namespace kelvra
