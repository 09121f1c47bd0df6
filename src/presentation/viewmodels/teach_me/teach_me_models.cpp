/*
 * Builds the state first and then the three models that work over it, moving dependencies out of
 * `d` along the way. The run model must exist before the library model, which keeps a reference to
 * it for starting a run after a restore.
 */
#include "presentation/viewmodels/teach_me/teach_me_models.h"

#include <utility>

namespace kelvra {

TeachMeModels makeTeachMeModels(TeachMeDependencies d) {
    TeachMeModels models;
    models.state = new TeachMeViewModel();
    // `knowledge` and `pool` are copied while the rest is moved: the library model below needs
    // `knowledge` again, and a move here would hand it an empty pointer.
    models.run = new TeachMeRunModel(*models.state,
                                     TeachMeRunDependencies{
                                         .knowledge = d.knowledge,
                                         .useCase = std::move(d.useCase),
                                         .boards = std::move(d.boards),
                                         .refreshCurrentGraph = std::move(d.refreshCurrentGraph),
                                         .boardsChanged = std::move(d.boardsChanged),
                                         .expansionLevel = d.expansionLevel,
                                         .now = std::move(d.now),
                                         .log = std::move(d.log),
                                         .pool = d.pool,
                                     },
                                     models.state);
    // d.useCase has been moved from by now; uploads have their own use case in d.upload.
    models.upload = new TeachMeUploadModel(*models.state,
                                           TeachMeUploadDependencies{
                                               .useCase = std::move(d.upload),
                                               .pool = d.pool,
                                           },
                                           models.state);
    models.library = new TeachMeLibraryModel(
        *models.state, *models.run, TeachMeLibraryDependencies{.knowledge = d.knowledge, .pool = d.pool},
        models.state);
    return models;
}

}  // namespace kelvra
