/*
 * Keeps the dialog on screen in step with the opener's item. Each itemChanged signal runs
 * follow(), which drops the current sheet and builds a new one if an item is there. The sheet's
 * callbacks go back to the opener, whose change signal leads to follow() again.
 */
#include "presentation/views/media/video_compose_presenter.h"

#include <QTimer>
#include <utility>

#include "presentation/viewmodels/media/video_compose_opener.h"
#include "presentation/views/media/video_compose_sheet.h"

namespace kelvra {

VideoComposePresenter::VideoComposePresenter(const DesignEnvironment& design, VideoComposeOpener& opener,
                                             QWidget* host, std::function<QString()> conceptTitle,
                                             std::function<void(VideoComposeOptions)> onGenerate,
                                             QObject* parent)
    : QObject(parent),
      design_(design),
      opener_(opener),
      host_(host),
      conceptTitle_(std::move(conceptTitle)),
      onGenerate_(std::move(onGenerate)) {
    connect(&opener_, &VideoComposeOpener::itemChanged, this, &VideoComposePresenter::follow);
}

VideoComposePresenter::~VideoComposePresenter() {
    // The sheet is a child of the host, which may have destroyed it already; the QPointer is then
    // null and nothing is deleted twice.
    if (sheet_) delete sheet_.data();
}

void VideoComposePresenter::follow() {
    // A new item is a new sheet: the edits of an earlier opening never carry over.
    if (sheet_) {
        VideoComposeSheet* old = sheet_;
        sheet_ = nullptr;
        old->hide();
        // Deletion is deferred because follow() can run inside a click handler of this very sheet,
        // which must outlive that call.
        old->deleteLater();
    }
    const auto& item = opener_.item();
    if (!item) return;
    auto onGenerate = [this](VideoComposeOptions options) {
        opener_.close();  // the sheet is gone before the video is asked for
        if (onGenerate_) onGenerate_(std::move(options));
    };
    auto onCancel = [this] { opener_.close(); };
    sheet_ = new VideoComposeSheet(design_, item->options, conceptTitle_ ? conceptTitle_() : QString(),
                                   QString::fromStdString(item->boardRules), std::move(onGenerate),
                                   std::move(onCancel), host_);
    sheet_->setWindowModality(host_ ? Qt::WindowModal : Qt::ApplicationModal);
    sheet_->setAttribute(Qt::WA_DeleteOnClose, false);
    sheet_->open();
}

}  // namespace kelvra
