#pragma once

#include <QWidget>

namespace kelvra {

class DesignEnvironment;

// A card of the "InputBackground" colour with rounded corners, drawn behind its children (the
// rows of the course lists and the creator's reviews).
class RoundedCard final : public QWidget {
    Q_OBJECT
public:
    RoundedCard(const DesignEnvironment& design, const QString& objectName, qreal radius,
                QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
    qreal radius_;
};

}  // namespace kelvra
