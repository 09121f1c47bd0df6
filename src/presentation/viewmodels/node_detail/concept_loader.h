#pragma once

// The loader of the concept selected on the canvas (the SelectedConcept it answers): it reads
// what is shown of the concept on each load and each request to read again, and hands every read
// it takes to the concept's models through the selection. It also keeps what the detail panel
// shows around the concept: the path to it, the selected tab and the title being typed. Lives on
// the GUI thread; the reads run on the task pool and come back queued.
//
// A read of a concept's data is applied only while that concept is still the selected one, and
// of two reads of it only the one begun later (the selection's `offer` keeps that mark); a load
// is also dropped once a newer load began. So a slow read of a concept the user left never lands on
// another. The concept's other concerns (generation, chat, media, quiz, notes, edits) are models
// of their own over the same selection.
//
// Every property notifies through its own signal, and only when its value changes.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "domain/entities/enums.h"
#include "domain/entities/node_info.h"
#include "domain/usecases/node_snapshot.h"
#include "presentation/tasks/task_slot.h"
#include "presentation/viewmodels/node_detail/node_detail_dependencies.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"

namespace kelvra {

class ConceptLoader : public QObject {
    Q_OBJECT

public:
    explicit ConceptLoader(NodeDetailDependencies dependencies, QObject* parent = nullptr);
    // Drops every delivery still under way and asks the work to stop; waits for nothing.
    ~ConceptLoader() override;

    // ---- loading ------------------------------------------------------------------------------

    // The selection this model shows; its loads are answered by `load`.
    SelectedConcept& selection() const { return *selected_; }
    // Shows a concept (or empties the model for none), through the selection's `load`: stops the
    // concept's running work, resets its marks, reads everything shown of it and whether skills
    // are installed, and sets whether it waits for its first generation. What was shown of
    // another concept is emptied at once. A concept that cannot be read empties the model. Never
    // shows a message.
    void load(std::optional<Uuid> nodeId);
    // Reads the concept's data again; applied only while it is the loaded concept.
    void reloadSnapshot(const Uuid& nodeId);
    // Empties the concept state (the draft texts of the views, the tab and the flags of the
    // skills pop-up are kept).
    void clear();

    // ---- state --------------------------------------------------------------------------------

    // The concept itself, its texts, children, marks and banner are the selection's.
    const std::vector<BreadcrumbSegment>& breadcrumb() const { return breadcrumb_; }
    DetailTab selectedTab() const { return selectedTab_; }
    const std::string& titleDraft() const { return titleDraft_; }

    // Set by the views.
    void setSelectedTab(DetailTab tab);
    void setTitleDraft(std::string text);

signals:
    void breadcrumbChanged();
    void selectedTabChanged();
    void titleDraftChanged();

private:
    // What the work on the pool may hold: the reader and the skill library, never the model.
    struct Backend;

    // Hands a snapshot to every model of the concept when it is of the loaded concept and no
    // later read of it was applied yet. Whether it was.
    bool applySnapshot(const NodeSnapshot& snapshot);
    // This model's part of an accepted read; a read without a node empties the model.
    void showSnapshot(const NodeSnapshot& snapshot);
    // Answers the selection's load requests.
    void answerLoad(std::optional<Uuid> nodeId);
    // Empties what is shown of the concept itself (node, texts, lists, path); flags and
    // messages stay.
    void dropConceptData();

    template <class T, class U>
    void assign(T& field, U&& value, void (ConceptLoader::*changed)()) {
        if (field == value) return;
        field = std::forward<U>(value);
        emit(this->*changed)();
    }

    NodeDetailDependencies deps_;
    std::shared_ptr<const Backend> backend_;
    QThreadPool* pool_;

    TaskSlot load_;                // load(): the concept's data and skill count
    TaskSlot reload_;              // reloadSnapshot() called on its own
    std::uint64_t loadToken_ = 0;  // moves on with every load: an earlier load's result is unwanted

    SelectedConcept* selected_;
    std::unique_ptr<SelectedConcept> ownSelected_;  // when none is given

    std::vector<BreadcrumbSegment> breadcrumb_;
    DetailTab selectedTab_ = DetailTab::concept_;
    std::string titleDraft_;
};

}  // namespace kelvra
