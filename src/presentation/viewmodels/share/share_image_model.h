#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kelvra {

class SelectedConcept;

// What a share card shows: the concept's title, its explanation as Markdown source and the
// titles of its children in their order.
struct ShareCard {
    QString title;
    QString explanation;
    QStringList childTitles;

    friend bool operator==(const ShareCard&, const ShareCard&) = default;
};

// The share picture of the concept the detail model shows. prepareShareImage() draws the card of
// the concept as the model holds it now, at twice its size, and keeps the picture as the pending
// image; the detail panel shows the share preview while one is pending and clears it when the
// preview closes. Loading another concept leaves a pending picture alone. GUI thread only.
class ShareImageModel : public QObject {
    Q_OBJECT
public:
    // Draws a card; a null image stands for a drawing that failed.
    using Renderer = std::function<QImage(const ShareCard&)>;

    // The detail model must outlive this one.
    ShareImageModel(const SelectedConcept& selection, Renderer render, QObject* parent = nullptr);

    // The card of the shown concept: its title ("Concept" with none loaded), the explanation as
    // shown (empty when there is none) and the titles of the loaded children.
    ShareCard currentCard() const;

    // Draws the current card into the pending image (none when drawing failed). Runs the drawing
    // in the call.
    void prepareShareImage();
    const std::optional<QImage>& pendingShareImage() const { return pending_; }
    // The preview closed.
    void clearPendingShareImage();

signals:
    // Every new picture tells, also one equal to the last; none after none does not.
    void pendingShareImageChanged();

private:
    void setPending(std::optional<QImage> image);

    const SelectedConcept& selection_;
    Renderer render_;
    std::optional<QImage> pending_;
};

}  // namespace kelvra
