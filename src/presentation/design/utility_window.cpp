#include "presentation/design/utility_window.h"

#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>

#include "presentation/design/themed_widgets.h"

namespace kelvra {

UtilityWindowFrame setUpUtilityWindow(const DesignEnvironment& design, QWidget* window, const QString& name,
                                      const QString& title, QSize size, QSize minimumSize,
                                      const std::function<void(QWidget* panel)>& buildToolbar) {
    window->setObjectName(name);
    window->setWindowTitle(title);
    window->resize(size);
    window->setMinimumSize(minimumSize);

    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QWidget(window);
    panel->setObjectName(name + QStringLiteral("-window"));
    outer->addWidget(panel);
    applyThemePalette(design, panel, &SVTheme::sidebarBackground);

    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildToolbar(panel);
    column->addWidget(new Divider(design, panel));
    return {panel, column};
}

void setUpRowList(QListView* list, int batchSize) {
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->verticalScrollBar()->setSingleStep(16);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setMouseTracking(true);
    list->setAutoFillBackground(false);
    list->viewport()->setAutoFillBackground(false);
    list->setLayoutMode(QListView::Batched);
    list->setBatchSize(batchSize);
}

}  // namespace kelvra
