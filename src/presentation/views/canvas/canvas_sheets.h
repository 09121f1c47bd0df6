#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "domain/entities/node_info.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace kelvra {

class DesignEnvironment;

// A small window-modal sheet that asks for the title of one new concept. Return runs "Add",
// Escape closes it. The trimmed title goes to `onAdd`, which answers nothing when the concept was
// added (the sheet closes) or the refusal to show (in red under the field; the sheet stays open
// with the text as typed). While an answer is awaited a second Return or click starts nothing.
class AddNodeSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    using Reply = std::function<void(std::optional<QString> refusal)>;
    using OnAdd = std::function<void(const QString& title, Reply reply)>;

    AddNodeSheet(const DesignEnvironment& design, const QString& heading, OnAdd onAdd,
                 QWidget* parent = nullptr);

    void submit();
    bool isSubmitting() const { return submitting_; }
    std::optional<QString> error() const { return error_; }
    QLineEdit* field() const { return field_; }
    QAbstractButton* addButton() const { return add_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateAddButton();

    OnAdd onAdd_;
    QLineEdit* field_;
    QLabel* errorLabel_;
    QAbstractButton* add_;
    bool submitting_ = false;
    std::optional<QString> error_;
};

// A window-modal sheet that lists the concepts a concept may be merged into, filtered by a search
// of their titles. A click on a row starts the merge at once; later clicks are ignored and the
// sheet closes when `onMerge` has finished. Escape or "Cancel" closes it at any time.
class MergeIntoSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 380;
    static constexpr int kHeight = 400;
    static constexpr int kListHeight = 240;
    using OnMerge = std::function<void(const Uuid& targetId, std::function<void()> done)>;

    MergeIntoSheet(const DesignEnvironment& design, const NodeInfo& source, std::vector<NodeInfo> candidates,
                   OnMerge onMerge, QWidget* parent = nullptr);

    // The candidates the search lets through, in their order.
    const std::vector<NodeInfo>& filtered() const { return filtered_; }
    void pick(const Uuid& targetId);
    bool isMerging() const { return merging_; }
    QLineEdit* searchField() const { return search_; }
    QLabel* emptyNote() const { return empty_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refilter();

    const DesignEnvironment& design_;
    std::vector<NodeInfo> candidates_;
    std::vector<NodeInfo> filtered_;
    OnMerge onMerge_;
    QLineEdit* search_;
    QScrollArea* scroll_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    QLabel* empty_;
    bool merging_ = false;
};

}  // namespace kelvra
