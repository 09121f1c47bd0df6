#pragma once

#include <QAbstractButton>
#include <QPropertyAnimation>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

namespace kelvra {

// One tab: its identity (the selection holds it), its title and an optional short badge.
struct SVTab {
    QString id;
    QString title;
    std::optional<QString> badge;

    friend bool operator==(const SVTab&, const SVTab&) = default;
};

class DesignEnvironment;
class SVTabButton;

// A row of equally wide text tabs, 40 pixels high, with an accent underline under the selected
// tab that slides to the new tab on a change of selection (at once under reduce motion). The
// caller owns the selection: a click emits `selectionRequested`, and the bar shows whatever
// `setSelection` last set (a selection matching no tab shows none selected).
// Each tab's object name is its id followed by "-tab".
class SVTabBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 40;

    explicit SVTabBar(const DesignEnvironment& design, QWidget* parent = nullptr);

    void setTabs(std::vector<SVTab> tabs);
    const std::vector<SVTab>& tabs() const { return tabs_; }
    void setSelection(const QString& id);
    QString selection() const { return selection_; }

    // Where the underline is drawn (empty when no tab is selected).
    QRect underlineGeometry() const;

    QSize sizeHint() const override;

signals:
    // A tab was clicked; a caller that owns the selection usually sets it.
    void selectionRequested(const QString& id);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void rebuild();
    void layoutTabs();
    void restyle(bool animate);
    QRect targetUnderline() const;

    const DesignEnvironment& design_;
    std::vector<SVTab> tabs_;
    QString selection_;
    std::vector<SVTabButton*> buttons_;
    QWidget* underline_;
    QPropertyAnimation* underlineAnimation_;
};

}  // namespace kelvra
