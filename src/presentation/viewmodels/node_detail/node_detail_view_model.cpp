// The spine of the concept's model: construction, the runs, the state setters, applying a
// snapshot and turning errors into banner text.

#include "presentation/viewmodels/node_detail/node_detail_view_model.h"

#include <QThreadPool>
#include <stdexcept>

#include "data/services/diagnostics/analytics_service.h"
#include "presentation/tasks/progress_relay.h"
#include "presentation/viewmodels/node_detail/concept_failure.h"
#include "presentation/viewmodels/node_detail/node_detail_backend.h"
#include "shared/task.h"

namespace kelvra {

std::shared_ptr<AIProvider> NodeDetailViewModel::Backend::resolveProvider() const {
    std::shared_ptr<AIProvider> chosen = provider ? provider() : nullptr;
    if (!chosen) throw std::logic_error("no AI provider is wired to the concept's model");
    return chosen;
}

NodeDetailViewModel::NodeDetailViewModel(NodeDetailDependencies dependencies, QObject* parent)
    : QObject(parent),
      deps_(std::move(dependencies)),
      time_(deps_.time ? deps_.time : &SystemTimeSource::shared()),
      pool_(deps_.pool ? deps_.pool : QThreadPool::globalInstance()),
      relay_(ProgressRelay::to(this)),
      throttle_([time = time_] { return time->now(); }),
      load_(pool_),
      reload_(pool_),
      skillSearch_(pool_),
      usage_(pool_),
      selected_(deps_.selection) {
    if (!selected_) {
        ownSelected_ = std::make_unique<SelectedConcept>();
        selected_ = ownSelected_.get();
    }
    // The selection's loads are answered here: this model reads what is shown of the concept.
    connect(selected_, &SelectedConcept::loadRequested, this, &NodeDetailViewModel::answerLoad);
    connect(selected_, &SelectedConcept::stopRequested, this, &NodeDetailViewModel::stopOwnWork);
    connect(selected_, &SelectedConcept::snapshotRead, this, &NodeDetailViewModel::showSnapshot);
    // What the concept's models share lives on the selection; this model passes its changes on.
    connect(selected_, &SelectedConcept::errorMessageChanged, this,
            &NodeDetailViewModel::errorMessageChanged);
    connect(selected_, &SelectedConcept::contentChanged, this, &NodeDetailViewModel::contentChanged);
    connect(selected_, &SelectedConcept::childrenChanged, this, &NodeDetailViewModel::childrenChanged);
    connect(selected_, &SelectedConcept::contentStaleChanged, this,
            &NodeDetailViewModel::contentStaleChanged);
    connect(selected_, &SelectedConcept::childrenStaleChanged, this,
            &NodeDetailViewModel::childrenStaleChanged);
    connect(selected_, &SelectedConcept::rereadRequested, this, &NodeDetailViewModel::reloadSnapshot);
    auto backend = std::make_shared<Backend>();
    backend->sources.nodes = deps_.nodes;
    backend->sources.chats = deps_.chats;
    backend->sources.notes = deps_.notes;
    backend->sources.versions = deps_.versions;
    backend->sources.quizzes = deps_.quizzes;
    backend->read = deps_.read ? deps_.read : std::make_shared<const ReadConceptUseCase>(backend->sources);
    backend->expand = deps_.expand;
    backend->regenerate = deps_.regenerate;
    backend->quoteExpand = deps_.quoteExpand;
    backend->versioning = deps_.versioning;
    backend->edit = deps_.edit
                        ? deps_.edit
                        : std::make_shared<const EditNodeUseCase>(deps_.nodes, deps_.versioning, *time_);
    backend->time = time_;
    backend->skills = deps_.skills;
    backend->analytics = deps_.analytics;
    backend->provider = deps_.provider;
    backend_ = std::move(backend);
}

NodeDetailViewModel::~NodeDetailViewModel() {
    relay_->close();
}

// ---- runs --------------------------------------------------------------------------------------

void NodeDetailViewModel::cancelRun(std::uint64_t id) {
    if (auto it = runs_.find(id); it != runs_.end()) it->second->stop.request_stop();
}

void NodeDetailViewModel::stop() {
    selected_->stopWork();
}

void NodeDetailViewModel::stopOwnWork() {
    if (activeRun_) cancelRun(std::exchange(activeRun_, 0));
}

void NodeDetailViewModel::logUsage(Usage event) {
    if (!backend_->analytics) return;
    // Expansions are the one event of this model (deletions and chat turns have their models).
    static_cast<void>(event);
    const AnalyticsService::Event name = AnalyticsService::Event::nodeExpanded;
    // A newer event supersedes only the (empty) delivery: every logging runs to its end.
    usage_.start(
        this, [analytics = backend_->analytics, name](std::stop_token) { analytics->log(name); },
        [](TaskResult<void>) {});
}

// ---- errors ------------------------------------------------------------------------------------

std::string NodeDetailViewModel::userMessage(const std::exception_ptr& error) {
    return conceptFailureText(error);
}

// ---- snapshot ----------------------------------------------------------------------------------

bool NodeDetailViewModel::applySnapshot(const NodeSnapshot& s) {
    // Only the loaded concept's data, and of two reads of it only the one begun later.
    return selected_->offer(s);
}

void NodeDetailViewModel::showSnapshot(const NodeSnapshot& s) {
    if (!s.node) return clear();
    setNode(s.node);
    setContent(s.node->content);
    setTitleDraft(s.node->title);
    selected_->setChildren(s.children);
    assign(breadcrumb_, s.breadcrumb, &NodeDetailViewModel::breadcrumbChanged);
}

// ---- state set by the views --------------------------------------------------------------------

void NodeDetailViewModel::setSelectedTab(DetailTab tab) {
    assign(selectedTab_, tab, &NodeDetailViewModel::selectedTabChanged);
}
void NodeDetailViewModel::setExpansionLevel(ExpansionLevel level) {
    assign(expansionLevel_, level, &NodeDetailViewModel::expansionLevelChanged);
}
void NodeDetailViewModel::setTitleDraft(std::string text) {
    assign(titleDraft_, std::move(text), &NodeDetailViewModel::titleDraftChanged);
}

}  // namespace kelvra
