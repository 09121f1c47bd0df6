#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "data/persistence/persistence_controller.h"

namespace kelvra {

// A write of the node table as the node store tells it: the change count read before it
// (nodeChangeCount()), and the ids of the rows written with the parent ids on their way up
// (`touched`, followed only while the observer followsNodeWrites()); `known` is false when that
// way could not be followed, and any board may be touched.
struct NodeTableWrite {
    std::int64_t changeCountBefore = 0;
    std::set<std::string> touched;
    bool known = true;
};

// What keeps something of the node table beside the node store (the concept search keeps the
// boards it searches): the store tells it of each of its writes, inside the unit of work of the
// write.
class NodeWriteObserver {
public:
    virtual ~NodeWriteObserver() = default;

    // Whether anything is kept that a write could touch; when not, the store does not follow the
    // rows a write touched.
    virtual bool followsNodeWrites() = 0;
    // Before a write that may change a node's explanation, before anything of it is read.
    virtual void explanationWriteBegins() = 0;
    // After rows were added, changed or removed.
    virtual void nodesWritten(StoreContext& ctx, const NodeTableWrite& write) = 0;
    // After a node's explanation was written (following nodesWritten()).
    virtual void explanationWritten(const NodeTableWrite& write,
                                    const std::optional<std::string>& content) = 0;
};

}  // namespace kelvra
