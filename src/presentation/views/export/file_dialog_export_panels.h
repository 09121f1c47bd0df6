#pragma once

#include <functional>

#include "presentation/viewmodels/export/export_panels.h"

class QWidget;

namespace kelvra {

class FileDialogs;

// The export panels as FileDialogs panels over the window the user is working in (modal to it),
// or modal to the whole application when no window is active.
class FileDialogExportPanels final : public ExportPanels {
public:
    // `dialogs` must outlive the panels. `activeWindow` none: the application's active window.
    explicit FileDialogExportPanels(FileDialogs& dialogs, std::function<QWidget*()> activeWindow = {});

    std::optional<std::filesystem::path> save(const SaveRequest& request) override;
    std::optional<std::filesystem::path> open() override;

private:
    QWidget* parent() const;

    FileDialogs& dialogs_;
    std::function<QWidget*()> activeWindow_;
};

}  // namespace kelvra
