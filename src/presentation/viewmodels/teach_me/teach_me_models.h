#pragma once

#include <functional>
#include <memory>

#include "domain/entities/enums.h"
#include "presentation/viewmodels/teach_me/teach_me_library_model.h"
#include "presentation/viewmodels/teach_me/teach_me_run_model.h"
#include "presentation/viewmodels/teach_me/teach_me_upload_model.h"
#include "presentation/viewmodels/teach_me/teach_me_view_model.h"
#include "shared/date_time.h"

class QThreadPool;

namespace kelvra {

// What the Teach Me sheet's models are built from, all at once.
struct TeachMeDependencies {
    std::shared_ptr<KnowledgeAPI> knowledge;
    std::shared_ptr<const TeachBoardUseCase> useCase;
    std::shared_ptr<const BoardLibraryUseCase> boards;
    // See TeachMeRunDependencies.
    std::function<void()> refreshCurrentGraph;
    std::function<void()> boardsChanged;
    ExpansionLevel expansionLevel = ExpansionLevel::beginner;
    std::function<TimePoint()> now;
    std::shared_ptr<DiagnosticLog> log;
    // See TeachMeUploadDependencies.
    std::shared_ptr<const UploadBookUseCase> upload;
    // The pool every task of the models runs on; none: the global pool.
    QThreadPool* pool = nullptr;
};

// The models of one Teach Me sheet: the shared state and the three kinds of work over it. The
// state is the QObject parent of the other three, so deleting it (or handing it to another
// parent) takes them along.
struct TeachMeModels {
    TeachMeViewModel* state = nullptr;
    TeachMeLibraryModel* library = nullptr;
    TeachMeUploadModel* upload = nullptr;
    TeachMeRunModel* run = nullptr;

    // Whether any of them has work under way; each says when its own ends (becameIdle).
    bool isBusy() const { return library->isBusy() || upload->isBusy() || run->isBusy(); }
};

// Builds the models over a new state; the caller owns the state (and with it the rest).
TeachMeModels makeTeachMeModels(TeachMeDependencies dependencies);

}  // namespace kelvra
