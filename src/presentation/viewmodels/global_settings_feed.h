#pragma once

#include <QObject>
#include <functional>

#include "domain/entities/app_settings.h"

namespace kelvra {

// The global settings as the views that fall back to them read them: the current record and a
// signal when it changes. The run makes one over its settings holder and connects the holder's
// change signal to notifyChanged(); tests make one over a record of their own. GUI thread only.
class GlobalSettingsFeed : public QObject {
    Q_OBJECT
public:
    // `current` answers the settings record in force at the time of the call.
    explicit GlobalSettingsFeed(std::function<AppSettings()> current, QObject* parent = nullptr);

    AppSettings current() const { return current_(); }

public slots:
    // Announces `changed` when the record differs from the one last announced (or first read).
    void notifyChanged();

signals:
    void changed();

private:
    std::function<AppSettings()> current_;
    AppSettings last_;
};

}  // namespace kelvra
