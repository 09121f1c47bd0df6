/*
 * Holds the sheet's shown flag and the book handed over with a request. A request stores its book
 * before raising the flag, so a slot on teachMePresentedChanged already finds it.
 */
#include "presentation/viewmodels/teach_me/teach_me_entry_model.h"

#include "presentation/viewmodels/graph_view_model.h"

namespace kelvra {

TeachMeEntryModel::TeachMeEntryModel(GraphViewModel& graph, QObject* parent)
    : QObject(parent), graph_(graph) {}

void TeachMeEntryModel::setTeachMePresented(bool presented) {
    if (presented == teachMePresented_) return;
    teachMePresented_ = presented;
    emit teachMePresentedChanged();
}

void TeachMeEntryModel::receiveTeachMeRequest(const QVariant& object) {
    // The exact type is required as well, because canConvert() also accepts types that merely
    // convert to a book.
    if (!object.canConvert<HostedBook>() || object.metaType() != QMetaType::fromType<HostedBook>()) return;
    pendingTeachBook_ = object.value<HostedBook>();
    setTeachMePresented(true);
}

std::string TeachMeEntryModel::teachMeHelp() const {
    return graph_.currentGraph()
               ? "Upload a document — AI reads it and builds a learning tree you can explore."
               : "Create or open a board first — Teach Me builds into the current board.";
}

}  // namespace kelvra
