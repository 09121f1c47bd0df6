/*
 * Keeps at most one live window per identifier. Opening looks in open_ first and raises what it
 * finds there; otherwise it builds a widget from the matching entry of kinds_, so a kind has to be
 * added before its content can be set or its window opened. open_ holds QPointers: a window that
 * Qt deletes after closing reads as null, and the next opening builds a new one.
 */
#include "app/shell/single_windows.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace kelvra {

SingleWindows::SingleWindows(QObject* parent) : QObject(parent) {}

SingleWindows::~SingleWindows() {
    for (auto& [id, window] : open_)
        if (window) delete window.data();
}

std::vector<SingleWindows::Kind> SingleWindows::standardKinds() {
    return {
        {"detail-panel", QStringLiteral("Detail"), {800, 600}, {}},
        {"creator-profile", QStringLiteral("Creator Profile"), {560, 620}, {}},
        {"diagnostics", QStringLiteral("Diagnostics"), {760, 500}, {}},
        {"help", QStringLiteral("Kelvra Help"), {780, 620}, {}},
        {"backups", QStringLiteral("Backups"), {560, 440}, {}},
        {"logged-events", QStringLiteral("Logged Events"), {600, 460}, {}},
        {"reviewer-inbox", QStringLiteral("Consultant Inbox"), {860, 620}, {}},
        {"profile", QStringLiteral("Profile"), {480, 520}, {}},
    };
}

void SingleWindows::add(Kind kind) {
    for (auto& existing : kinds_)
        if (existing.id == kind.id) {
            // The entry is replaced whole, so content set earlier is lost unless the new kind
            // brings its own.
            existing = std::move(kind);
            return;
        }
    kinds_.push_back(std::move(kind));
}

// An identifier that was not added is ignored and the function dropped; a window already open
// keeps its present content.
void SingleWindows::setContent(const std::string& id, std::function<QWidget*()> make) {
    for (auto& existing : kinds_)
        if (existing.id == id) existing.make = std::move(make);
}

// The pointer leads into kinds_ and does not outlive the next add, so a content function must not
// add kinds while open() is using it.
const SingleWindows::Kind* SingleWindows::kind(const std::string& id) const {
    for (const auto& k : kinds_)
        if (k.id == id) return &k;
    return nullptr;
}

QWidget* SingleWindows::window(const std::string& id) const {
    auto it = open_.find(id);
    return it == open_.end() ? nullptr : it->second.data();
}

QWidget* SingleWindows::open(const std::string& id) {
    if (QWidget* existing = window(id)) {
        existing->show();
        existing->raise();
        existing->activateWindow();
        return existing;
    }
    const Kind* k = kind(id);
    if (!k) return nullptr;
    QWidget* content = k->make ? k->make() : nullptr;
    if (!content) {
        // A window of a feature this version does not have says so plainly.
        content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        auto* label = new QLabel(QStringLiteral("%1 is not available in this version.").arg(k->title));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    // Makes the content a window of its own even if its maker gave it a parent; changing the flag
    // hides a widget, so it must come before show().
    content->setWindowFlag(Qt::Window, true);
    content->setAttribute(Qt::WA_DeleteOnClose, true);
    content->setObjectName(content->objectName().isEmpty() ? QString::fromStdString(id) : content->objectName());
    content->setWindowTitle(k->title);
    // A widget without a layout may hint -1 x -1, which becomes 0 x 0 here. The size below takes
    // the larger of each side: a default of 560 x 440 with a hint of 600 x 300 opens at 600 x 440.
    content->setMinimumSize(content->minimumSizeHint().expandedTo(QSize(0, 0)));
    content->resize(k->defaultSize.expandedTo(content->minimumSizeHint()));
    open_[id] = content;
    content->show();
    content->raise();
    content->activateWindow();
    // Sent for a newly built window only, not when an open one is raised.
    emit windowOpened(QString::fromStdString(id));
    return content;
}

void SingleWindows::dismiss(const std::string& id) {
    if (QWidget* w = window(id)) w->close();
}

}  // namespace kelvra
