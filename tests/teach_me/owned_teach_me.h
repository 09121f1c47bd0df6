#pragma once

#include <memory>

#include "presentation/viewmodels/teach_me/teach_me_models.h"

namespace kelvra::test {

// Holds one sheet's models as the sheet does: through their state, which owns the other three.
struct OwnedTeachMe {
    std::unique_ptr<TeachMeViewModel> vm;
    TeachMeLibraryModel* libraryModel = nullptr;
    TeachMeUploadModel* uploadModel = nullptr;
    TeachMeRunModel* runModel = nullptr;

    void own(TeachMeModels models) {
        vm.reset(models.state);
        libraryModel = models.library;
        uploadModel = models.upload;
        runModel = models.run;
    }
    TeachMeModels models() const { return {vm.get(), libraryModel, uploadModel, runModel}; }
};

}  // namespace kelvra::test
