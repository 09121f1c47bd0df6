// The loader's construction, applying a snapshot and the state set by the views.

#include "presentation/viewmodels/node_detail/concept_loader.h"

#include <QThreadPool>
#include <stdexcept>

#include "presentation/viewmodels/node_detail/concept_loader_backend.h"
#include "shared/task.h"

namespace kelvra {

ConceptLoader::ConceptLoader(NodeDetailDependencies dependencies, QObject* parent)
    : QObject(parent),
      deps_(std::move(dependencies)),
      pool_(deps_.pool ? deps_.pool : QThreadPool::globalInstance()),
      load_(pool_),
      reload_(pool_),
      selected_(deps_.selection) {
    if (!deps_.read) throw std::invalid_argument("the concept's loader needs a reader of the concept");
    if (!selected_) {
        ownSelected_ = std::make_unique<SelectedConcept>();
        selected_ = ownSelected_.get();
    }
    // The selection's loads are answered here: this model reads what is shown of the concept.
    connect(selected_, &SelectedConcept::loadRequested, this, &ConceptLoader::answerLoad);
    connect(selected_, &SelectedConcept::snapshotRead, this, &ConceptLoader::showSnapshot);
    connect(selected_, &SelectedConcept::rereadRequested, this, &ConceptLoader::reloadSnapshot);
    auto backend = std::make_shared<Backend>();
    backend->read = deps_.read;
    backend->skills = deps_.skills;
    backend_ = std::move(backend);
}

ConceptLoader::~ConceptLoader() = default;

// ---- snapshot ----------------------------------------------------------------------------------

bool ConceptLoader::applySnapshot(const NodeSnapshot& s) {
    // Only the loaded concept's data, and of two reads of it only the one begun later.
    return selected_->offer(s);
}

void ConceptLoader::showSnapshot(const NodeSnapshot& s) {
    if (!s.node) return clear();
    selected_->setNode(s.node);
    selected_->setContent(s.node->content);
    setTitleDraft(s.node->title);
    selected_->setChildren(s.children);
    assign(breadcrumb_, s.breadcrumb, &ConceptLoader::breadcrumbChanged);
}

// ---- state set by the views --------------------------------------------------------------------

void ConceptLoader::setSelectedTab(DetailTab tab) {
    assign(selectedTab_, tab, &ConceptLoader::selectedTabChanged);
}
void ConceptLoader::setTitleDraft(std::string text) {
    assign(titleDraft_, std::move(text), &ConceptLoader::titleDraftChanged);
}

}  // namespace kelvra
