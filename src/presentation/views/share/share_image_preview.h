#pragma once

#include <QDialog>
#include <QImage>
#include <QUrl>
#include <functional>

class QClipboard;
class QLabel;
class QScrollArea;

namespace kelvra {

class DesignEnvironment;
class ShareImageModel;
class TimeSource;

// What the share preview reaches outside itself.
struct ShareImageServices {
    QClipboard* clipboard = nullptr;   // none: the application's clipboard
    const TimeSource* time = nullptr;  // names the picture's file; none: the system clock
    // Hands the picture's file to the desktop and answers whether something opened it; none:
    // QDesktopServices.
    std::function<bool(const QUrl&)> openFile;
};

// The sheet that shows a rendered share card: "Share this concept", the picture scaled to fit
// (at most 360 points high) in a scroll view, and "Share…", "Copy" and "Done".
//
// There is no system sharing picker on this platform: "Share…" writes the picture's file and
// hands it to the desktop, which opens it in the user's image viewer, from where it can be sent
// on. "Copy" puts the picture on the clipboard as PNG with the file's address; the sheet stays.
// "Done", Escape and closing the sheet call `onDone`.
class ShareImagePreview : public QDialog {
    Q_OBJECT
public:
    static constexpr int kSize = 480;
    static constexpr int kMaxImageHeight = 360;

    ShareImagePreview(const DesignEnvironment& design, QImage image, std::function<void()> onDone,
                      ShareImageServices services = {}, QWidget* parent = nullptr);

    const QImage& image() const { return image_; }
    // The size the picture is shown at, in points.
    QSize shownImageSize() const;

    void done(int result) override;

private:
    void share();
    void copy();

    const DesignEnvironment& design_;
    QImage image_;
    std::function<void()> onDone_;
    ShareImageServices services_;
    QScrollArea* scroll_ = nullptr;
    QLabel* status_ = nullptr;  // where "Share…" put the picture, or that it could not
    bool doneCalled_ = false;
};

// Shows the share preview over `host` while the model holds a pending picture, and clears the
// picture when the preview closes.
class ShareImagePresenter : public QObject {
    Q_OBJECT
public:
    // The model, the host and the design environment must outlive the presenter.
    ShareImagePresenter(const DesignEnvironment& design, ShareImageModel& model, QWidget* host,
                        ShareImageServices services = {});
    ShareImagePreview* preview() const { return preview_; }

private:
    void follow();

    const DesignEnvironment& design_;
    ShareImageModel& model_;
    QWidget* host_;
    ShareImageServices services_;
    ShareImagePreview* preview_ = nullptr;
    int shown_ = 0;  // counts the previews opened and closed by the presenter
};

}  // namespace kelvra
