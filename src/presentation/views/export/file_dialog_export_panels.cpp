/*
 * Answers the export code's requests for a file to save or open by translating them into
 * FileDialogs requests and turning the chosen QString back into a filesystem path. An empty
 * optional passes through when no file was chosen, so callers see a cancelled panel as no path.
 */
#include "presentation/views/export/file_dialog_export_panels.h"

#include <QApplication>
#include <QWidget>

#include "presentation/design/dialogs.h"

namespace kelvra {

FileDialogExportPanels::FileDialogExportPanels(FileDialogs& dialogs, std::function<QWidget*()> activeWindow)
    : dialogs_(dialogs), activeWindow_(std::move(activeWindow)) {}

QWidget* FileDialogExportPanels::parent() const {
    // An empty std::function would throw when called, hence the test. window() below climbs from a
    // child widget to its top-level window.
    QWidget* window = activeWindow_ ? activeWindow_() : QApplication::activeWindow();
    return window ? window->window() : nullptr;
}

std::optional<std::filesystem::path> FileDialogExportPanels::save(const SaveRequest& request) {
    SaveFileRequest panel;
    panel.title = request.title ? QString::fromStdString(*request.title) : QString();
    panel.suggestedName = QString::fromStdString(request.defaultName);
    // Filter and suffix are set as a pair. There is no default case, so a new FileType needs its
    // own case or the panel gets neither.
    switch (request.type) {
        case FileType::json:
            panel.nameFilters = {QStringLiteral("JSON (*.json)")};
            panel.defaultSuffix = QStringLiteral("json");
            break;
        case FileType::pdf:
            panel.nameFilters = {QStringLiteral("PDF (*.pdf)")};
            panel.defaultSuffix = QStringLiteral("pdf");
            break;
        case FileType::markdown:
            panel.nameFilters = {QStringLiteral("Markdown (*.md)")};
            panel.defaultSuffix = QStringLiteral("md");
            break;
    }
    if (request.message) panel.message = QString::fromStdString(*request.message);
    const auto chosen = dialogs_.saveFile(parent(), panel);
    if (!chosen) return std::nullopt;
    return std::filesystem::path(chosen->toStdString());
}

std::optional<std::filesystem::path> FileDialogExportPanels::open() {
    OpenFileRequest panel;
    panel.nameFilters = {QStringLiteral("Workspace (*.json *.svjson)")};
    const auto chosen = dialogs_.openFile(parent(), panel);
    if (!chosen) return std::nullopt;
    return std::filesystem::path(chosen->toStdString());
}

}  // namespace kelvra
