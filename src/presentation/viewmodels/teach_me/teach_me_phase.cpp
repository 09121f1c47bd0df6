/*
 * Puts source tabs and phases into words, one switch for each.
 */
#include "presentation/viewmodels/teach_me/teach_me_phase.h"

#include <ostream>

namespace kelvra {

std::string_view label(TeachMeSourceTab tab) {
    switch (tab) {
        case TeachMeSourceTab::upload:
            return "Upload a document";
        case TeachMeSourceTab::library:
            return "From my Library";
    }
    // Reached only by a value that is none of the enumerators; it gets an empty label.
    return {};
}

void PrintTo(const TeachMePhase& phase, std::ostream* os) {
    using K = TeachMePhase::Kind;
    // Only the payload belonging to the case is printed, while equality compares every field. Two
    // `done` phases with 3 concepts but different `progress` are unequal, yet both print as
    // done(3).
    switch (phase.kind) {
        case K::pickSource:
            *os << "pickSource";
            break;
        case K::uploading:
            *os << "uploading(" << phase.progress << ", " << phase.uploaded << ", " << phase.estimated << ")";
            break;
        case K::configure:
            *os << "configure";
            break;
        case K::building:
            *os << "building";
            break;
        case K::done:
            *os << "done(" << phase.concepts << ")";
            break;
        case K::failed:
            *os << "failed(\"" << phase.message << "\")";
            break;
    }
}

}  // namespace kelvra
