#pragma once

// The frame shared by the small utility windows (a toolbar over a list of painted rows).

#include <QSize>
#include <QString>
#include <functional>

class QFont;
class QListView;
class QTextEdit;
class QVBoxLayout;
class QWidget;

namespace kelvra {

class DesignEnvironment;

struct UtilityWindowFrame {
    QWidget* panel = nullptr;       // fills the window, on the sidebar background
    QVBoxLayout* column = nullptr;  // the panel's column: no margins, no spacing
};

// Names the window `name` and titles it `title`, opens it at `size` and never smaller than
// `minimumSize` nor than its content needs (the toolbar at the current text scale), and fills it with one
// panel named "<name>-window" whose column starts with the toolbar `buildToolbar` adds to the panel and a
// divider under it.
UtilityWindowFrame setUpUtilityWindow(const DesignEnvironment& design, QWidget* window, const QString& name,
                                      const QString& title, QSize size, QSize minimumSize,
                                      const std::function<void(QWidget* panel)>& buildToolbar);

// A list of painted rows: no frame, scrolled by pixel (16 a step) and never sideways, no
// selection and no editing triggers, tracking the mouse, without a background of its own, laid
// out in batches of `batchSize` rows.
void setUpRowList(QListView* list, int batchSize);

// A read-only text laid over a painted row so its text can be selected: no frame, no scroll
// bars, no margin, wrapping at word boundaries (inside a word only where one is too wide), in
// `font`, named `name`. It takes the focus on a click only: it is no stop of the Tab chain.
QTextEdit* makeRowTextOverlay(QWidget* parent, const QString& name, const QFont& font);

}  // namespace kelvra
