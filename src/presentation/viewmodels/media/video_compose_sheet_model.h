#pragma once

#include <QObject>
#include <functional>

#include "domain/entities/media_options.h"

namespace kelvra {

// The options of one opening of the video compose sheet, as the user edits them. Nothing is
// validated and nothing is stored: the options leave through generate() or newVariation(), or
// are dropped with the sheet.
class VideoComposeSheetModel : public QObject {
    Q_OBJECT
public:
    explicit VideoComposeSheetModel(VideoComposeOptions options, QObject* parent = nullptr);

    const VideoComposeOptions& options() const { return options_; }
    // Applies one edit; optionsChanged() only when something changed.
    void edit(const std::function<void(VideoComposeOptions&)>& change);

    // "Generate": the options as they stand (duration and seed as they came in).
    VideoComposeOptions generate() const { return options_; }
    // "New variation": the seed cleared (and left cleared), then the options.
    VideoComposeOptions newVariation();

signals:
    void optionsChanged();

private:
    VideoComposeOptions options_;
};

}  // namespace kelvra
