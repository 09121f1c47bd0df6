#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace kelvra {

// What the Teach Me sheet shows; values compare by case and payload.
struct TeachMePhase {
    enum class Kind {
        pickSource,  // the user chooses a document or a library book
        uploading,   // a document upload runs: `progress`, `uploaded`, `estimated`
        configure,   // depth and starting question are set before a run
        building,    // a run is in progress
        done,        // the run is over: `concepts` created
        failed,      // something failed: `message` is the complete text for the user
    };
    Kind kind = Kind::pickSource;
    double progress = 0;
    std::int64_t uploaded = 0;
    std::int64_t estimated = 0;
    std::int64_t concepts = 0;
    std::string message;

    static TeachMePhase pickSource() { return {}; }
    static TeachMePhase uploading(double progress, std::int64_t uploaded, std::int64_t estimated) {
        return {Kind::uploading, progress, uploaded, estimated, 0, {}};
    }
    static TeachMePhase configure() { return {Kind::configure, 0, 0, 0, 0, {}}; }
    static TeachMePhase building() { return {Kind::building, 0, 0, 0, 0, {}}; }
    static TeachMePhase done(std::int64_t concepts) { return {Kind::done, 0, 0, 0, concepts, {}}; }
    static TeachMePhase failed(std::string message) { return {Kind::failed, 0, 0, 0, 0, std::move(message)}; }

    bool is(Kind k) const { return kind == k; }
    friend bool operator==(const TeachMePhase&, const TeachMePhase&) = default;
};

// The kinds of source, in the order the source picker lists them; the label is the identity.
enum class TeachMeSourceTab { upload, library };

// "Upload a document", "From my Library".
std::string_view label(TeachMeSourceTab tab);

// Test output shows the case and its payload.
void PrintTo(const TeachMePhase& phase, std::ostream* os);

}  // namespace kelvra
