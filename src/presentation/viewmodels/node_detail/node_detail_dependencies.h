#pragma once

// What the dependency container hands the concept's loader.

#include <memory>

class QThreadPool;

namespace kelvra {

class ReadConceptUseCase;
class SelectedConcept;
class SkillCatalog;

struct NodeDetailDependencies {
    // Every read of the concept's data. The concept's other models read through the same one, so
    // that of two reads the later is known. Required.
    std::shared_ptr<const ReadConceptUseCase> read;
    // Whether skills are installed is read with each load; none: none are.
    std::shared_ptr<SkillCatalog> skills;
    // The selection the loader answers (its loads) and keeps current; must outlive the loader.
    // None: one of the loader's own.
    SelectedConcept* selection = nullptr;
    // The pool the reads run on; none: the global pool.
    QThreadPool* pool = nullptr;
};

}  // namespace kelvra
