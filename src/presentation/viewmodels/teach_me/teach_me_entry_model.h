#pragma once
// How the main window opens Teach Me: the sheet's shown flag, the book handed over by
// "openTeachMeWithBook" (offered again by the top bar's button) and the button's tooltip. One
// instance per main window, on the GUI thread; the setter notifies only on a change.

#include <QObject>
#include <QVariant>
#include <optional>
#include <string>

#include "presentation/viewmodels/teach_me/hosted_book.h"

namespace kelvra {

class GraphViewModel;

class TeachMeEntryModel : public QObject {
    Q_OBJECT
public:
    // The canvas model must outlive this one.
    explicit TeachMeEntryModel(GraphViewModel& graph, QObject* parent = nullptr);

    bool teachMePresented() const { return teachMePresented_; }
    void setTeachMePresented(bool presented);
    const std::optional<HostedBook>& pendingTeachBook() const { return pendingTeachBook_; }

    // "openTeachMeWithBook": a book object becomes the pending book and opens Teach Me; any other
    // object is ignored.
    void receiveTeachMeRequest(const QVariant& object);
    void openTeachMe() { setTeachMePresented(true); }
    // The Teach Me button's tooltip: it builds into the board on the canvas, so it asks for one.
    std::string teachMeHelp() const;

signals:
    void teachMePresentedChanged();

private:
    GraphViewModel& graph_;
    bool teachMePresented_ = false;
    std::optional<HostedBook> pendingTeachBook_;
};

}  // namespace kelvra
