// Loading a concept, reading it again and emptying the model.

#include <cstdint>

#include "domain/repositories/skill_catalog.h"
#include "presentation/viewmodels/node_detail/concept_loader_backend.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// Everything a load reads, in one trip to the pool.
struct LoadResult {
    NodeSnapshot snapshot;
    std::optional<std::int64_t> skillCount;  // none without a skill library
};

}  // namespace

void ConceptLoader::load(std::optional<Uuid> nodeId) {
    selected_->load(std::move(nodeId));
}

void ConceptLoader::answerLoad(std::optional<Uuid> nodeId) {
    selected_->stopWork();
    const std::uint64_t token = ++loadToken_;
    load_.cancel();
    reload_.cancel();
    if (!nodeId) {
        clear();
        return;
    }
    // What is shown of the concept left behind goes at once: until the new one's data arrives,
    // nothing of another concept may stand beside this id (a draft saved now would land there).
    // (The selection announces `leaving` as its id moves on.)
    if (selected_->nodeId() != nodeId) dropConceptData();
    selected_->setNodeId(nodeId);
    selected_->setStale(false, false);

    load_.start(
        this,
        [backend = backend_, id = *nodeId](std::stop_token) {
            LoadResult r;
            r.snapshot = backend->read->read(id);
            if (backend->skills) r.skillCount = backend->skills->count();
            return r;
        },
        [this, token](TaskResult<LoadResult> result) {
            // A newer load (or an emptying) came since: this one's reads belong to no one.
            if (token != loadToken_ || !result.ok()) return;
            LoadResult& r = result.value();
            // A later read of the same concept may have been applied meanwhile; the model's
            // state is what counts from here on.
            applySnapshot(r.snapshot);
            if (!selected_->node()) return;  // not stored, or unreadable: the model is empty now
            selected_->setSkillsInstalled(r.skillCount.value_or(0) > 0);

            const std::string explanation = text::trimmed(selected_->node()->content.value_or(std::string()));
            selected_->setAwaitingGenerate(selected_->children().empty() || explanation.empty());
        });
}

void ConceptLoader::reloadSnapshot(const Uuid& nodeId) {
    reload_.start(
        this, [backend = backend_, nodeId](std::stop_token) { return backend->read->read(nodeId); },
        [this](TaskResult<NodeSnapshot> result) {
            if (result.ok()) applySnapshot(result.value());
        });
}

void ConceptLoader::clear() {
    selected_->setNodeId(std::nullopt);  // announces `leaving` when a concept was shown
    selected_->setNode(std::nullopt);
    selected_->setContent(std::nullopt);
    selected_->setChildren({});
    assign(breadcrumb_, std::vector<BreadcrumbSegment>{}, &ConceptLoader::breadcrumbChanged);
    selected_->setErrorMessage(std::nullopt);
    setTitleDraft({});
    selected_->setStale(false, false);
}

void ConceptLoader::dropConceptData() {
    selected_->setNode(std::nullopt);
    selected_->setContent(std::nullopt);
    selected_->setChildren({});
    assign(breadcrumb_, std::vector<BreadcrumbSegment>{}, &ConceptLoader::breadcrumbChanged);
    setTitleDraft({});
}

}  // namespace kelvra
