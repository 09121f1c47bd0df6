#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "presentation/tasks/task_slot.h"

class QThreadPool;

namespace kelvra {

class KnowledgeAPI;
class TeachMeRunModel;
class TeachMeViewModel;

// What the library side of Teach Me works with; given once, never replaced.
struct TeachMeLibraryDependencies {
    std::shared_ptr<KnowledgeAPI> knowledge;
    // The pool the library and the restores use; none: the global pool.
    QThreadPool* pool = nullptr;
};

// The signed-in user's hosted books in the sheet's state, and the restore of an archived one
// (after which a run may start).
class TeachMeLibraryModel : public QObject {
    Q_OBJECT
public:
    TeachMeLibraryModel(TeachMeViewModel& state, TeachMeRunModel& run,
                        TeachMeLibraryDependencies dependencies, QObject* parent = nullptr);

    // The book whose restore is running.
    const std::optional<std::string>& unarchivingBookId() const { return unarchivingBookId_; }

    // Fills the library once: nothing while it holds books or a load runs; a failure leaves it
    // empty (no message) and the next call tries again.
    void loadLibrary();
    // Restores the selected archived book, then reloads the library and selects the book again.
    void unarchiveSelectedBook();
    // Restores the selected archived book, and starts teaching once it is no longer archived.
    void unarchiveThenTeach();

    // Whether a load or a restore is under way.
    bool isBusy() const;

signals:
    void unarchivingBookIdChanged();
    // Every task of the library has ended (see isBusy).
    void becameIdle();

private:
    void restore(bool thenTeach);
    void setUnarchivingBookId(std::optional<std::string> id);
    void checkIdle();

    TeachMeViewModel& state_;
    TeachMeRunModel& run_;
    TeachMeLibraryDependencies deps_;
    std::optional<std::string> unarchivingBookId_;

    TaskSlot library_;
    TaskSlot restore_;
};

}  // namespace kelvra
