#pragma once

// The node detail model on the real store (the node detail tests' fixture) with a concept that
// has an explanation, children and saved versions, and a design environment.

#include <QApplication>
#include <QTest>

#include "presentation/design/design_environment.h"
#include "support/node_detail_fixture.h"

namespace kelvra::test {

// Lets pending layouts and what they post (scroll bars shown or hidden) run, so a picture shows
// the widgets as they end up.
inline void settleLayouts() {
    for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents();
}

class DetailWindowFixture : public NodeDetailFixture {
protected:
    // A concept "Mitochondria" with two lines of explanation, two children and, when asked,
    // versions 1..count (newest first in the model), version 1 the first generation.
    NodeInfo storeConcept(int versions = 0,
                          std::optional<std::string> content = "Powerhouse of the cell.\nMakes ATP.") {
        const NodeInfo root = addNode("Biology");
        NodeInfo topic = addNode("Mitochondria", &root, std::move(content));
        addNode("Cristae", &topic);
        addNode("Matrix", &topic);
        for (int v = 1; v <= versions; ++v)
            storeVersion(topic, v, "Version " + std::to_string(v) + " text.",
                         v == 1 ? ChangeReason::aiGeneration : ChangeReason::userEdit);
        return topic;
    }
    NodeVersionInfo storeVersion(const NodeInfo& node, std::int64_t number,
                                 std::optional<std::string> content, ChangeReason reason,
                                 bool pinned = false) {
        NodeVersionInfo v{Uuid::random(),     node.id, number, node.title,
                          std::move(content), reason,  pinned, kT0};
        versionStore->create(v);
        return v;
    }

    DesignEnvironment design;
};

}  // namespace kelvra::test
