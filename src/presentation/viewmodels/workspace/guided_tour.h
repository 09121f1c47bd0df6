#pragma once

#include <QObject>
#include <QString>
#include <algorithm>

namespace kelvra {

// The guided tour as the library's tour row reads and resumes it. The onboarding model
// implements it; tests use a fake. Lives on the GUI thread.
class GuidedTour : public QObject {
    Q_OBJECT
public:
    explicit GuidedTour(QObject* parent = nullptr) : QObject(parent) {}

    // Whether there is a tour to take at all; without one nothing offers it.
    virtual bool isAvailable() const { return true; }
    // The current tip; at or past tipCount() once the tour has run through.
    virtual int tipIndex() const = 0;
    virtual int tipCount() const = 0;
    // The tour is hidden.
    virtual bool isDismissed() const = 0;
    // min(tipIndex + 1, tipCount) " / " tipCount.
    QString progressLabel() const {
        const int count = tipCount();
        return QString::number(std::min(tipIndex() + 1, count)) + QStringLiteral(" / ") +
               QString::number(count);
    }
    // Shows the tour again at the saved tip, or at the first after a finished tour.
    virtual void resumeTour() = 0;

signals:
    void changed();
};

}  // namespace kelvra
