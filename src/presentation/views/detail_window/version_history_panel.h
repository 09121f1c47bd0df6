#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "domain/entities/node_version_info.h"

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace kelvra {

class DesignEnvironment;
class ConceptNotesModel;
class SelectedConcept;
class ThemedLabel;
class VersionDiffView;
class Divider;

// What the history does to versions, through the node detail model.
struct VersionHistoryActions {
    // Pins or unpins the version; the model reads the versions again afterwards.
    std::function<void(const NodeVersionInfo&, bool pinned)> setPinned;
    // Puts the version back on the concept; `finished` runs on the GUI thread once the model has
    // done so (whether it worked or not).
    std::function<void(const NodeVersionInfo&, std::function<void()> finished)> restore;
};

// The sheet of a concept's saved versions: "Version History — <title>" with "Done" (and Escape),
// one row per version (number, reason, pin mark, the first 120 characters of its content, and
// Pin/Unpin, Restore and Compare/Hide Diff), "No saved versions yet." when there are none, and
// under the list the comparison of one version with the current explanation. It follows the
// model's versions, content and title as they change. Restore closes the sheet once the model
// has restored the version.
//
// Row parts are named "version-row-<number>", "version-pin-<number>", "version-restore-<number>"
// and "version-compare-<number>"; the comparison "version-diff".
class VersionHistoryPanel : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 480;
    static constexpr int kMinHeight = 520;

    // The selection and the notes model must outlive the sheet.
    VersionHistoryPanel(const DesignEnvironment& design, const SelectedConcept& selection,
                        const ConceptNotesModel& notes, VersionHistoryActions actions,
                        QWidget* parent = nullptr);

    // The version being compared, if any.
    const std::optional<NodeVersionInfo>& compareVersion() const { return compare_; }
    // The label of a reason of change ("Initial AI generation" …).
    static QString reasonLabel(ChangeReason reason);
    // The row's preview of a version's content.
    static QString previewText(const std::optional<std::string>& content);

private:
    void rebuildRows();
    void refreshHeader();
    void refreshDiff();
    void toggleCompare(const NodeVersionInfo& version);

    const DesignEnvironment& design_;
    const SelectedConcept& selection_;
    const ConceptNotesModel& notes_;
    VersionHistoryActions actions_;
    std::optional<NodeVersionInfo> compare_;
    ThemedLabel* title_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listColumn_ = nullptr;
    Divider* diffRule_ = nullptr;
    QWidget* diffBox_ = nullptr;
    ThemedLabel* diffTitle_ = nullptr;
    VersionDiffView* diff_ = nullptr;
    std::vector<std::pair<Uuid, QAbstractButton*>> compareButtons_;
};

}  // namespace kelvra
