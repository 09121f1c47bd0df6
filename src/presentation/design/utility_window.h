#pragma once

// The frame shared by the small utility windows (a toolbar over a list of painted rows).

#include <QSize>
#include <QString>
#include <functional>

class QListView;
class QVBoxLayout;
class QWidget;

namespace kelvra {

class DesignEnvironment;

struct UtilityWindowFrame {
    QWidget* panel = nullptr;       // fills the window, on the sidebar background
    QVBoxLayout* column = nullptr;  // the panel's column: no margins, no spacing
};

// Names the window `name` and titles it `title`, opens it at `size` and never smaller than
// `minimumSize` nor than its content needs (the toolbar at the current text scale), and fills it with one panel named "<name>-window" whose column starts with the
// toolbar `buildToolbar` adds to the panel and a divider under it.
UtilityWindowFrame setUpUtilityWindow(const DesignEnvironment& design, QWidget* window, const QString& name,
                                      const QString& title, QSize size, QSize minimumSize,
                                      const std::function<void(QWidget* panel)>& buildToolbar);

// A list of painted rows: no frame, scrolled by pixel (16 a step) and never sideways, no
// selection and no editing triggers, tracking the mouse, without a background of its own, laid
// out in batches of `batchSize` rows.
void setUpRowList(QListView* list, int batchSize);

}  // namespace kelvra
