#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "domain/entities/media_options.h"

class QWidget;

namespace kelvra {

class DesignEnvironment;
class VideoComposeOpener;
class VideoComposeSheet;

// Shows the video compose sheet while the opener holds an item, over `host` (window-modal): made
// from the item's options and rules with the concept title of the moment. Both of the sheet's
// callbacks close it through the opener; "Generate" and "New variation" then hand the options
// to `onGenerate` once the sheet is gone.
class VideoComposePresenter : public QObject {
    Q_OBJECT
public:
    VideoComposePresenter(const DesignEnvironment& design, VideoComposeOpener& opener, QWidget* host,
                          std::function<QString()> conceptTitle,
                          std::function<void(VideoComposeOptions)> onGenerate, QObject* parent = nullptr);
    ~VideoComposePresenter() override;

    // The sheet shown now, if any.
    VideoComposeSheet* sheet() const { return sheet_; }

private:
    void follow();

    const DesignEnvironment& design_;
    VideoComposeOpener& opener_;
    QPointer<QWidget> host_;
    std::function<QString()> conceptTitle_;
    std::function<void(VideoComposeOptions)> onGenerate_;
    QPointer<VideoComposeSheet> sheet_;
};

}  // namespace kelvra
