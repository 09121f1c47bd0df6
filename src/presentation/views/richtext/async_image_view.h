#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "domain/entities/image_source.h"
#include "presentation/tasks/task_slot.h"

class QTimer;

namespace kelvra {

class DesignEnvironment;
class ImageStore;
class ZoomOverlay;

// One image found in text: fetched through the image store on a worker, decoded there, and
// shown within its limits (never enlarged) with rounded corners. While loading it shows a
// placeholder, when the bytes cannot be had or decoded a failure tile, both 200 × 150 and cut
// by the limits. A click, Return or Space on a loaded image opens the zoom sheet.
//
// A load starts when the view is shown or its source changes, and stops when it is hidden; a
// view whose load failed, or was stopped before it finished, loads again when it is shown again.
// A newer source supersedes the load under way: its result is dropped, and the picture or tile
// of before stays until the new load decides.
class AsyncImageView : public QWidget {
    Q_OBJECT
public:
    enum class LoadPhase { loading, loaded, failed };

    struct Options {
        std::optional<int> maxWidth;  // none: only the image's own width limits it
        int maxHeight = 400;
        int cornerRadius = 8;
        std::optional<QString> altText;  // spoken label of the loaded image; none: "Image"
    };

    static constexpr int kTileWidth = 200;
    static constexpr int kTileHeight = 150;

    AsyncImageView(const DesignEnvironment& design, std::shared_ptr<ImageStore> images, ImageSource source,
                   Options options, QWidget* parent = nullptr);
    ~AsyncImageView() override;

    void setSource(ImageSource source);
    const ImageSource& source() const { return source_; }
    void setMaxWidth(std::optional<int> maxWidth);
    const Options& options() const { return options_; }

    LoadPhase phase() const { return phase_; }
    // The last image decoded (kept while a later load failed).
    const QImage& image() const { return image_; }
    // What the view shows at `width`: the fitted image, or the tile within the limits.
    QSize shownSize(int width) const;

    // Opens the zoom sheet (loaded images only); the open sheet, or nothing.
    void openZoom();
    ZoomOverlay* zoomOverlay() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return shownSize(width).height(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void phaseChanged(LoadPhase phase);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startLoad();
    void setPhase(LoadPhase phase);
    void updateAccessibility();
    QSize limits() const;

    const DesignEnvironment& design_;
    std::shared_ptr<ImageStore> images_;
    ImageSource source_;
    Options options_;
    LoadPhase phase_ = LoadPhase::loading;
    QImage image_;
    bool loadWanted_ = true;  // the current source still needs a load
    bool pressed_ = false;
    int spinnerAngle_ = 0;
    QTimer* spinner_ = nullptr;
    QPointer<ZoomOverlay> zoom_;
    TaskSlot load_;
};

}  // namespace kelvra
