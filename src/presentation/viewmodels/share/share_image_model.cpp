/*
 * Collects the shown concept into a ShareCard, has the supplied renderer draw it in the same call,
 * and holds the picture until the preview closes. Changes to the picture go through setPending(),
 * which emits the signal.
 */
#include "presentation/viewmodels/share/share_image_model.h"

#include "presentation/viewmodels/node_detail/selected_concept.h"

namespace kelvra {

ShareImageModel::ShareImageModel(const SelectedConcept& selection, Renderer render, QObject* parent)
    : QObject(parent), selection_(selection), render_(std::move(render)) {}

ShareCard ShareImageModel::currentCard() const {
    ShareCard card;
    card.title =
        selection_.node() ? QString::fromStdString(selection_.node()->title) : QStringLiteral("Concept");
    card.explanation = QString::fromStdString(selection_.content().value_or(std::string()));
    for (const auto& child : selection_.children()) card.childTitles << QString::fromStdString(child.title);
    return card;
}

void ShareImageModel::prepareShareImage() {
    QImage image = render_ ? render_(currentCard()) : QImage();
    // A null image, from a failed drawing or an absent renderer, becomes no picture and so
    // replaces an earlier pending one.
    setPending(image.isNull() ? std::nullopt : std::optional<QImage>(std::move(image)));
}

void ShareImageModel::clearPendingShareImage() {
    setPending(std::nullopt);
}

void ShareImageModel::setPending(std::optional<QImage> image) {
    if (!image && !pending_) return;
    pending_ = std::move(image);
    emit pendingShareImageChanged();
}

}  // namespace kelvra
