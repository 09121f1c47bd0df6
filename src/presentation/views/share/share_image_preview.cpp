/*
 * Shows the rendered share card in a sheet of fixed size and keeps that sheet in step with the
 * model's pending picture. The presenter drives it: a change of the pending picture runs follow(),
 * which closes, replaces or opens a preview. In the other direction, a preview that the user ends
 * calls back once through done(), and the presenter then clears the picture in the model. The
 * numbers in shown_ tell such an ending from a closing by the presenter itself.
 */
#include "presentation/views/share/share_image_preview.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/sv_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/share/share_image_model.h"
#include "presentation/views/share/share_image_copy.h"
#include "shared/task.h"

namespace kelvra {
namespace {

constexpr int kPadding = 20;
constexpr int kPictureRadius = 12;

// The picture at its shown size, rounded, with a hairline border inside the rounding.
class PreviewPicture : public QWidget {
public:
    PreviewPicture(const DesignEnvironment& design, const QImage& image, QSize shown, QWidget* parent)
        : QWidget(parent), design_(design), image_(image), shown_(shown) {
        setFixedSize(shown_);
        followDesignEnvironment(design_, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kPictureRadius, kPictureRadius);
        // The clip belongs to the picture alone; restore() lifts it before the border is drawn.
        p.save();
        p.setClipPath(shape);
        p.drawImage(QRectF(rect()), image_);
        p.restore();
        p.setPen(QPen(design_.theme().borderDefault, 1));
        p.setBrush(Qt::NoBrush);
        // A pen 1 wide is centred on its path, so moving the path in by 0.5 makes the border cover
        // just the outermost point. The radius shrinks by the same half, to 11.5, to stay parallel
        // to the clip.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kPictureRadius - 0.5,
                          kPictureRadius - 0.5);
    }

private:
    const DesignEnvironment& design_;
    QImage image_;
    QSize shown_;
};

TimePoint nowOf(const TimeSource* time) {
    return time ? time->now() : SystemTimeSource().now();
}

}  // namespace

ShareImagePreview::ShareImagePreview(const DesignEnvironment& design, QImage image,
                                     std::function<void()> onDone, ShareImageServices services,
                                     QWidget* parent)
    : QDialog(parent),
      design_(design),
      image_(std::move(image)),
      onDone_(std::move(onDone)),
      services_(std::move(services)) {
    setObjectName(QStringLiteral("share-image-sheet"));
    setWindowTitle(QStringLiteral("Share this concept"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kSize, kSize);
    applyThemePalette(design_, this, &SVTheme::sidebarBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(16);

    auto* heading = new ThemedLabel(design_, QStringLiteral("Share this concept"), TypographyToken::title2,
                                    &SVTheme::textPrimary, this);
    heading->setObjectName(QStringLiteral("share-image-heading"));
    column->addWidget(heading, 0, Qt::AlignHCenter);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    auto* picture = new PreviewPicture(design_, image_, shownImageSize(), scroll_);
    picture->setObjectName(QStringLiteral("share-image-preview"));
    picture->setAccessibleName(QStringLiteral("Shareable image preview with Made with Kelvra watermark"));
    scroll_->setWidget(picture);
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* share = new SVButton(
        design_, QStringLiteral("Share…"), SVButton::Style::primary, [this] { this->share(); }, this);
    share->setObjectName(QStringLiteral("share-image-share"));
    buttons->addWidget(share, 0, Qt::AlignVCenter);
    auto* copy = new SVButton(
        design_, QStringLiteral("Copy"), SVButton::Style::secondary, [this] { this->copy(); }, this);
    copy->setObjectName(QStringLiteral("share-image-copy"));
    buttons->addWidget(copy, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    auto* doneButton = new PlatformButton(design_, QStringLiteral("Done"), {}, this);
    doneButton->setLook(PlatformButton::Look::plain);
    doneButton->setObjectName(QStringLiteral("share-image-done"));
    // accept() ends in done(), as reject() does, and the callback runs there.
    connect(doneButton, &QAbstractButton::clicked, this, &QDialog::accept);
    buttons->addWidget(doneButton, 0, Qt::AlignVCenter);
    column->addLayout(buttons);

    auto* status =
        new ThemedLabel(design_, QString(), TypographyToken::caption, &SVTheme::textSecondary, this);
    status->setObjectName(QStringLiteral("share-image-status"));
    status->setWordWrap(true);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A hidden widget takes no room in the layout; the scroll area gives up some height when
    // share() first shows the label.
    status->hide();
    column->addWidget(status);
    status_ = status;
}

QSize ShareImagePreview::shownImageSize() const {
    if (image_.isNull()) return QSize(0, 0);
    // Pixels to points: 1312 pixels at ratio 2 are 656 points.
    const QSizeF logical = QSizeF(image_.size()) / image_.devicePixelRatio();
    // Leaves room for the scroll bar, so it never covers the picture's edge.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // With a scroll bar 14 wide the room is 424 by 360. A picture of 656 by 700 is bound by the
    // height and shown at 337 by 360; one of 656 by 200 is bound by the width and shown at 424 by
    // 129.
    const QSizeF room(kSize - 2 * kPadding - bar - 2, kMaxImageHeight);
    return logical.scaled(room, Qt::KeepAspectRatio).toSize();
}

void ShareImagePreview::share() {
    // Every press hands the picture over again.
    const auto file = ShareImageCopy::toFile(image_, nowOf(services_.time));
    // The user always hears where the picture went, or that it could not be written: no viewer
    // may open it.
    status_->show();
    if (!file) {
        status_->setText(QStringLiteral("The picture could not be saved."));
        return;
    }
    const QUrl url = QUrl::fromLocalFile(*file);
    // An opener given in the services replaces the desktop's. Its answer just chooses the message,
    // as the file is already saved by now.
    const bool opened = services_.openFile ? services_.openFile(url) : QDesktopServices::openUrl(url);
    status_->setText(opened ? QStringLiteral("Saved to %1.").arg(*file)
                            : QStringLiteral("Saved to %1. No image viewer opened it.").arg(*file));
}

void ShareImagePreview::copy() {
    QClipboard* clipboard = services_.clipboard ? services_.clipboard : QGuiApplication::clipboard();
    ShareImageCopy::toClipboard(image_, *clipboard, nowOf(services_.time));
}

// The sheet is closed first, then the owner is told. The flag is set before the call because the
// callback can lead back here: clearing the model's picture may run follow(), which closes this
// same preview. For that reason too follow() uses deleteLater(), as this method may still be
// running.
void ShareImagePreview::done(int result) {
    QDialog::done(result);
    // Done, Escape and the window's close button all end the preview.
    if (doneCalled_) return;
    doneCalled_ = true;
    if (onDone_) onDone_();
}

// -- presenter

ShareImagePresenter::ShareImagePresenter(const DesignEnvironment& design, ShareImageModel& model,
                                         QWidget* host, ShareImageServices services)
    : QObject(host), design_(design), model_(model), host_(host), services_(std::move(services)) {
    connect(&model_, &ShareImageModel::pendingShareImageChanged, this, &ShareImagePresenter::follow);
    // A picture that was already pending before the connection was made sends no signal, so it is
    // looked up once here.
    follow();
}

void ShareImagePresenter::follow() {
    const auto& pending = model_.pendingShareImage();
    // Images are compared by content, so a signal with an equal picture leaves the open sheet
    // alone.
    if (preview_ && (!pending || preview_->image() != *pending)) {
        // A new picture replaces the one shown; none closes the sheet.
        ShareImagePreview* old = preview_;
        // The pointer and the number change before close(), because closing a visible sheet runs
        // its callback right away.
        preview_ = nullptr;
        ++shown_;  // its closing is not the user's: it clears nothing
        old->close();
        old->deleteLater();
    }
    if (!pending || preview_) return;
    // The first preview gets 1. Replacing it raises shown_ to 2, so the old callback, still
    // holding 1, does nothing, and the new preview gets 3. Without the numbers, closing the old
    // sheet would clear the new picture.
    const int shown = ++shown_;
    preview_ = new ShareImagePreview(
        design_, *pending,
        [this, shown] {
            if (shown == shown_) model_.clearPendingShareImage();
        },
        services_, host_);
    // follow() deletes the preview itself; deletion on close would leave preview_ pointing at a
    // dead object.
    preview_->setAttribute(Qt::WA_DeleteOnClose, false);
    preview_->open();
}

}  // namespace kelvra
