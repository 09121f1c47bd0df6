#pragma once

// The part of the concept's loader that work on the pool holds: the reader and the skill library,
// never the loader itself. Private to the loader's sources.

#include <memory>

#include "domain/usecases/read_concept_use_case.h"
#include "presentation/viewmodels/node_detail/concept_loader.h"

namespace kelvra {

struct ConceptLoader::Backend {
    // Every read of the concept's data: one numbering for all the concept's models.
    std::shared_ptr<const ReadConceptUseCase> read;
    std::shared_ptr<SkillCatalog> skills;
};

}  // namespace kelvra
