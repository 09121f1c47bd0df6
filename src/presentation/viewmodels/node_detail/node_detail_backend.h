#pragma once

// The part of the concept's model that work on the pool holds: stores, use cases and services,
// never the model itself. Private to the model's sources.

#include <functional>
#include <memory>
#include <optional>

#include "domain/usecases/edit_node_use_case.h"
#include "domain/usecases/read_concept_use_case.h"
#include "presentation/tasks/timer_source.h"
#include "presentation/viewmodels/node_detail/node_detail_view_model.h"

namespace kelvra {

struct NodeDetailViewModel::Backend {
    SnapshotSources sources;  // the note, version and quiz-answer writes and reads
    // Every read of the concept's data: one numbering for all the concept's models.
    std::shared_ptr<const ReadConceptUseCase> read;
    std::shared_ptr<const ExpandNodeUseCase> expand;
    std::shared_ptr<const RegenerateNodeUseCase> regenerate;
    std::shared_ptr<const QuoteExpandUseCase> quoteExpand;
    std::shared_ptr<const NodeVersioningUseCase> versioning;
    std::shared_ptr<const EditNodeUseCase> edit;
    TimeSource* time = nullptr;  // dates the edits; safe on any thread
    std::shared_ptr<SkillLibrary> skills;
    std::shared_ptr<AnalyticsService> analytics;
    std::function<std::shared_ptr<AIProvider>()> provider;

    // The provider to use now; a missing one is a wiring fault and fails the operation.
    std::shared_ptr<AIProvider> resolveProvider() const;
};

// The outcome a run's work handed back; when the work threw instead, an outcome carrying only
// that error.
template <class Outcome>
Outcome outcomeOf(TaskResult<Outcome> result) {
    if (result.ok()) return std::move(result).value();
    Outcome out;
    out.error = result.error();
    return out;
}

}  // namespace kelvra
