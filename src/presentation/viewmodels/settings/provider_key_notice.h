#pragma once

#include <QObject>

#include "presentation/tasks/task_slot.h"

class QThreadPool;

namespace kelvra {

class AIProviderChoice;

// The main window's word on a start without a provider key: nothing can be generated until the
// user stores one, so the window says once what to do. The first check shows the notice when no
// provider that needs a key has one; later checks only take it away (a key was stored), so it
// never comes back within a run once dismissed or followed. GUI thread only.
class ProviderKeyNotice : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kMessage =
        "To generate concepts, Kelvra needs your OpenAI API key. Add it in Settings.";

    // The manager must outlive the notice; none for `pool`: the global pool.
    explicit ProviderKeyNotice(const AIProviderChoice& providers, QThreadPool* pool = nullptr,
                               QObject* parent = nullptr);

    bool isShown() const { return shown_; }
    // Reads the key store on the pool; the result arrives later.
    void check();
    // The user closed the notice or followed it to the settings.
    void dismiss();

signals:
    void shownChanged();

private:
    void setShown(bool shown);

    const AIProviderChoice& providers_;
    TaskSlot check_;
    bool shown_ = false;
    bool settled_ = false;  // the first check has spoken, or the user has acted
};

}  // namespace kelvra
