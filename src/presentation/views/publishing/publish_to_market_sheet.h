#pragma once
// The sheet in which the user sells the current board as a priced course: a view over the
// publishing model's state. It keeps nothing of its own: every field it shows is the model's, its
// edits go straight back, and its buttons call the model. Closing it (through the export status
// that raised it) stops nothing. Its window takes the height of its content, never more than the
// window it is shown over: beyond that the form scrolls.

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "presentation/tasks/task_slot.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QThreadPool;

class QVBoxLayout;

namespace kelvra {

class ActivitySpinner;
class DesignEnvironment;
class CoursePublishingModel;
class ExportStatusModel;
class ImageStore;
class PlatformButton;
class ThemedCheckBox;
class ThemedLabel;

// The poster's thumbnail, 120 × 68 with rounded corners: the image of an address loaded through
// the image store, or the secondary colour at 15 % while it loads, when the address is unusable
// (nothing is requested then) or when the bytes are no image.
class PosterThumbnail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 120;
    static constexpr int kHeight = 68;
    // Longer addresses are not requested.
    static constexpr int kMaxAddressLength = 2048;

    PosterThumbnail(const DesignEnvironment& design, std::shared_ptr<ImageStore> images, QThreadPool* pool,
                    QWidget* parent = nullptr);
    // Loads `address` unless it is the one already shown.
    void setAddress(const std::string& address);
    const std::string& address() const { return address_; }
    // Whether an image is shown (else the fill).
    bool hasImage() const { return !image_.isNull(); }
    // Whether the address may be requested: a valid http or https address of reasonable length.
    static bool isRequestable(const std::string& address);

signals:
    void settled();  // a load ended (or was refused)

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
    std::shared_ptr<ImageStore> images_;
    std::string address_;
    QImage image_;
    TaskSlot load_;
};

class PublishToMarketSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 480;
    // The sheet never asks for less height than this (the body scrolls below it).
    static constexpr int kMinimumHeight = 240;
    // Room kept for the frame the window system puts around the sheet's window.
    static constexpr int kFrameAllowance = 48;

    struct Services {
        std::shared_ptr<ImageStore> images;  // the poster's thumbnail
        // The base every poster address is appended to ("https://host").
        std::string baseURL;
        // The service's website ("https://host"); its domain is named by the username field.
        std::string websiteBase;
        // Opens the market's front page in the browser.
        std::function<void()> openMarket;
        QThreadPool* pool = nullptr;
    };

    // The models the sheet binds to: the listing and its run, and the status that shows the sheet.
    struct Models {
        CoursePublishingModel& publishing;
        ExportStatusModel& status;
    };

    PublishToMarketSheet(const DesignEnvironment& design, Models models, Services services,
                         QWidget* parent = nullptr);

    // Whether "Publish" may be pressed for this state: not busy, a title besides spaces, an
    // accepted price and at least one concept.
    static bool canPublish(const CoursePublishingModel& model);
    // The progress as shown: the percentage cut to a whole number, then "%".
    static QString percentText(double progress);
    // The thumbnail's address: the base address's text directly followed by the poster's.
    static std::string thumbnailAddress(const std::string& baseURL, const std::string& posterAddress);

    PosterThumbnail* thumbnail() const { return thumbnail_; }

    // The height of all its content, capped at the height of the window it is shown over (when it
    // is shown over one); the body scrolls inside beyond it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The sheet's parts, top to bottom: the header, the drafting row, the progress block, and the
    // scrolled body holding the form and the success view with its poster row.
    void buildHeader(QVBoxLayout& outer);
    void buildDraftingRow(QVBoxLayout& outer);
    void buildProgressBlock(QVBoxLayout& outer);
    void buildBody(QVBoxLayout& outer);
    void buildForm(QVBoxLayout& bodyColumn);
    void buildSuccessView(QVBoxLayout& bodyColumn);
    void buildPosterRow(QVBoxLayout& done);
    void followTheme();
    void refresh();
    int naturalHeight() const;
    int heightLimit() const;
    // Gives the window the sheet is shown in the sheet's height.
    void fitWindow();
    QWidget* labelled(const QString& label, QWidget* control, QWidget* parent);
    void close();

    const DesignEnvironment& design_;
    CoursePublishingModel& model_;
    ExportStatusModel& status_;
    Services services_;

    PlatformButton* headerCancel_;
    QWidget* drafting_;
    QWidget* progressBlock_;
    QProgressBar* progressBar_;
    ThemedLabel* progressLabel_;
    ThemedLabel* percent_;
    QScrollArea* scroll_;
    QWidget* body_;
    QWidget* form_;
    QWidget* success_;
    QLabel* error_;
    QLineEdit* title_;
    QPlainTextEdit* overview_;
    QLineEdit* price_;
    QLineEdit* category_;
    QLineEdit* tags_;
    QLineEdit* handle_;
    ThemedLabel* handleCaption_;
    ThemedLabel* counts_;
    ThemedCheckBox* includeMedia_;
    ThemedLabel* mediaCaption_;
    ThemedCheckBox* override_;
    ThemedLabel* formats_;
    ActivitySpinner* busySpinner_;
    PlatformButton* cancelRun_;
    PlatformButton* publish_;
    QLabel* successText_;
    QStackedWidget* posterRow_;
    QWidget* posterGenerating_;
    ThemedLabel* posterStatus_;
    QWidget* posterFailed_;
    ThemedLabel* posterMessage_;
    QWidget* posterReady_;
    PosterThumbnail* thumbnail_;
    bool fitPending_ = false;
};

}  // namespace kelvra
