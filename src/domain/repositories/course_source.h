#pragma once

// A board read as a course: its concepts, the ones the course includes, the course document and
// the style its poster is drawn in. Safe to call from any thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/node_info.h"
#include "shared/uuid.h"

namespace kelvra {

class CourseSource {
public:
    // Returns the concept a course document carries instead of the one given (its media
    // addresses replaced); called on the exporting thread, several at a time.
    using MediaResolver = std::function<NodeInfo(const NodeInfo&)>;

    virtual ~CourseSource() = default;

    // Every concept of the board. Throws when the board cannot be read.
    virtual std::vector<NodeInfo> boardConcepts(const Uuid& graphId) const = 0;
    // The concepts the course includes, the root first. Throws when the board cannot be read.
    virtual std::vector<NodeInfo> includedConcepts(const Uuid& graphId) const = 0;
    // The course document; with `includeMedia` each concept of the course goes through `resolve`
    // (none: the addresses as stored). Throws when the board cannot be read or written.
    virtual std::string courseDocument(const Uuid& graphId, bool includeMedia,
                                       const MediaResolver& resolve) const = 0;
    // The style phrase of the board's videos ("" when it has none). Never throws.
    virtual std::string videoStyle(const std::optional<Uuid>& graphId) const = 0;
};

}  // namespace kelvra
