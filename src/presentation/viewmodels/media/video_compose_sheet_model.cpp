/*
 * Holds the working copy of the compose options and signals real changes only.
 */
#include "presentation/viewmodels/media/video_compose_sheet_model.h"

#include <utility>

namespace kelvra {

VideoComposeSheetModel::VideoComposeSheetModel(VideoComposeOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

void VideoComposeSheetModel::edit(const std::function<void(VideoComposeOptions&)>& change) {
    // The edit runs on a copy, so the old options remain for comparison; setting a seed to its
    // present value stays silent.
    VideoComposeOptions next = options_;
    change(next);
    if (next == options_) return;
    options_ = std::move(next);
    emit optionsChanged();
}

VideoComposeOptions VideoComposeSheetModel::newVariation() {
    edit([](VideoComposeOptions& o) { o.seed.reset(); });
    return options_;
}

}  // namespace kelvra
