/*
 * Chooses what the main region shows from the state of the window, undo and account models, and
 * builds the hosted views through the factories in HostedViews. Model signals lead to refresh(),
 * which settles the content first, since the layers, the toast and the popover depend on it. User
 * actions go the other way: buttons and the popover write to the models, and the view changes when
 * their signals come back. No layout manager covers the area itself; place() sets the geometry of
 * its children by hand, and stacking is kept with lower(), raise() and stackUnder().
 */
#include "presentation/views/main_window/canvas_area.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <utility>

#include "presentation/design/design_environment.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/main_window/account_sheets_model.h"
#include "presentation/viewmodels/main_window/main_window_model.h"
#include "presentation/viewmodels/main_window/undo_toast_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/views/canvas/canvas_background_view.h"
#include "presentation/views/main_window/locked_board_overlay.h"
#include "presentation/views/palette/board_config_palette_view.h"
#include "presentation/views/palette/palette_popover.h"
#include "shared/task.h"

namespace kelvra {

namespace {

// The accent-filled floating buttons: the round palette button and the "Export to Market" capsule.
class FloatingButton : public QAbstractButton {
public:
    // An empty text selects the round form: sizeHint() and paintEvent() both test
    // text().isEmpty(), so one class draws the circle and the capsule.
    FloatingButton(const DesignEnvironment& design, const QString& text, const QString& symbol,
                   QWidget* parent)
        : QAbstractButton(parent), design_(design), symbol_(symbol) {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        followDesignEnvironment(design_, this, [this] {
            QFont f = design_.font(TypographyToken::body);
            // The pixel size is rounded after scaling: at a text scale of 1.5, 19.5 becomes 20.
            f.setPixelSize(qRound(13 * design_.accessibility().textScale()));
            f.setWeight(QFont::DemiBold);
            setFont(f);
            updateGeometry();
            update();
        });
    }
    QSize sizeHint() const override {
        if (text().isEmpty()) return QSize(48, 48);  // a 44 circle with room for its shadow
        const int textWidth = fontMetrics().horizontalAdvance(text());
        // The width adds left padding 14, icon 14, gap 6, the text, right padding 14 and 4 for the
        // side margins that paintEvent() leaves. A text 100 wide in a font 16 high gives 152 by
        // 42, as the capsule is at least 38 high and has 4 below it for the shadow.
        return QSize(14 + 14 + 6 + textWidth + 14 + 4, std::max(38, fontMetrics().height() + 16) + 4);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& theme = design_.theme();
        // The body leaves 2 on either side and 4 below for the shadow. A 48 by 48 button gets a 44
        // by 44 body with radius 22, which is a circle.
        const QRectF body = QRectF(rect()).adjusted(2, 0, -2, -4);
        QPainterPath path;
        const qreal radius = body.height() / 2;
        path.addRoundedRect(body, radius, radius);
        // The soft shadow: black at about a fifth, two down.
        for (int i = 1; i <= 3; ++i) {
            QPainterPath shadow;
            // The widest layer, i = 3, moves down 2.5 and grows 1.5, so it ends exactly 4 below
            // the body and 1.5 beyond its sides. Larger steps would be clipped unless the margins
            // in `body` and sizeHint() grow too.
            shadow.addRoundedRect(body.translated(0, 1 + i * 0.5).adjusted(-i * 0.5, 0, i * 0.5, i * 0.5),
                                  radius, radius);
            p.fillPath(shadow, QColor(0, 0, 0, 18));
        }
        p.fillPath(path, isDown() ? theme.accentBlueHover : theme.accentBlue);
        const int symbolSize = text().isEmpty() ? 18 : 13;
        const QPixmap icon = SymbolIcon::pixmap(symbol_, symbolSize, Qt::white, devicePixelRatioF());
        if (text().isEmpty()) {
            p.drawPixmap(QPointF(body.center().x() - symbolSize / 2.0, body.center().y() - symbolSize / 2.0),
                         icon);
        } else {
            const qreal left = body.left() + 14;
            p.drawPixmap(QPointF(left, body.center().y() - symbolSize / 2.0), icon);
            p.setPen(Qt::white);
            // The text is not elided and its rectangle runs past the body's right edge, so the
            // label depends on the button getting the width that sizeHint() asks for.
            p.drawText(QRectF(left + symbolSize + 6, body.top(), body.width(), body.height()),
                       Qt::AlignVCenter | Qt::AlignLeft, text());
        }
        if (hasFocus()) {
            p.setPen(QPen(theme.textPrimary, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(body.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
        }
    }

private:
    const DesignEnvironment& design_;
    QString symbol_;
};

// Any kind but conceptDeleted yields the rename text, `none` included, so the caller asks only
// once it knows there is a toast to show.
const char* toastMessage(UndoToastKind kind) {
    return kind == UndoToastKind::conceptDeleted ? "Concept deleted." : "Concept renamed.";
}

}  // namespace

// The two buttons and the overlay have no default value and the refresh methods use them
// unchecked, so they must exist before refresh() runs at the end. Their order of creation is also
// their initial stacking, with the overlay above the buttons.
CanvasArea::CanvasArea(const DesignEnvironment& design, MainWindowModels models, HostedViews views,
                       CanvasAreaOptions options, QWidget* parent)
    : QWidget(parent),
      design_(design),
      model_(models.window),
      accounts_(models.accounts),
      undo_(models.undo),
      views_(std::move(views)),
      options_(std::move(options)) {
    setObjectName(QStringLiteral("canvas-area"));
    auto* palette = new FloatingButton(design_, QString(), QStringLiteral("paintpalette.fill"), this);
    palette->setObjectName(QStringLiteral("board-config-palette"));
    palette->setAccessibleName(QStringLiteral("Board configuration"));
    palette->setToolTip(QStringLiteral("Board configuration"));
    // The click only flips the model's flag; boardConfigPaletteOpenChanged then brings
    // refreshPopover(), which opens or closes the card.
    connect(palette, &QAbstractButton::clicked, this,
            [this] { model_.setBoardConfigPaletteOpen(!model_.boardConfigPaletteOpen()); });
    paletteButton_ = palette;

    auto* exportButton = new FloatingButton(design_, QStringLiteral("Export to Market"),
                                            QStringLiteral("square.and.arrow.up"), this);
    exportButton->setObjectName(QStringLiteral("export-to-market"));
    exportButton->setAccessibleName(QStringLiteral("Export to Market"));
    connect(exportButton, &QAbstractButton::clicked, this, [this] { accounts_.exportToMarket(); });
    exportButton_ = exportButton;

    locked_ = new LockedBoardOverlay(
        design_, [this] { model_.unlockActiveBoard(); }, this);

    toastExpiry_.setSingleShot(true);
    // The timer does not remove the toast itself. It asks the undo model again, so an undo offered
    // in the meantime keeps its toast.
    connect(&toastExpiry_, &QTimer::timeout, this, [this] { refreshToast(); });
    connect(&model_, &MainWindowModel::canvasAreaChanged, this, &CanvasArea::refresh);
    connect(&model_, &MainWindowModel::activeBoardLoadedChanged, this, &CanvasArea::refresh);
    connect(&undo_, &UndoToastModel::changed, this, &CanvasArea::refresh);
    connect(&model_, &MainWindowModel::boardConfigPaletteOpenChanged, this, &CanvasArea::refreshPopover);
    // The open palette follows the board record as the canvas reads it again.
    connect(&model_.dependencies().graph, &GraphViewModel::currentGraphChanged, this, [this] {
        const auto& record = model_.dependencies().graph.currentGraph();
        // Without a current record the open palette keeps the one it has.
        if (!popover_ || !record) return;
        if (auto* palette = popover_->findChild<BoardConfigPaletteView*>()) palette->setGraph(*record);
    });
    refresh();
}

// The order matters: refreshContent() sets content_, which the next two steps test, and
// refreshBoardLayers() shows or hides the palette button, which refreshPopover() tests.
// refreshToast() ends with place(), so the button has its position before a popover opens beside
// it.
void CanvasArea::refresh() {
    refreshContent();
    refreshBoardLayers();
    refreshToast();
    refreshPopover();
    place();
}

void CanvasArea::refreshContent() {
    const auto next = model_.canvasAreaContent();
    const auto& router = model_.dependencies().router;
    const bool samePost = next == CanvasAreaContent::postDetail && router.postDetail() == shownPost_;
    // The board has no contentWidget_, so it passes this test and is caught by the later one that
    // looks at canvas_. On the first call content_ is already `board` but canvas_ is null, so
    // neither test returns and the canvas gets made.
    if (next == content_ && contentWidget_ && (next != CanvasAreaContent::postDetail || samePost)) return;
    // Another post while a post is shown: the same page takes it, keeping the old post on screen
    // while the new one loads.
    if (next == CanvasAreaContent::postDetail && content_ == next && contentWidget_ &&
        views_.retargetPostDetail && views_.retargetPostDetail(contentWidget_, *router.postDetail())) {
        // Remembered so that the next refresh sees the same post and returns early. When the
        // callback is unset or returns false, the code goes on and builds a new page.
        shownPost_ = router.postDetail();
        return;
    }
    if (next == content_ && next == CanvasAreaContent::board && canvas_) return;
    content_ = next;
    if (contentWidget_) {
        // Hidden at once but deleted later, because a signal from inside this very widget may have
        // led here.
        contentWidget_->hide();
        contentWidget_->deleteLater();
        contentWidget_ = nullptr;
    }
    shownPost_.reset();
    switch (content_) {
        case CanvasAreaContent::postDetail:
            // Relies on the router holding a target whenever the model reports postDetail.
            shownPost_ = router.postDetail();
            contentWidget_ = views_.postDetail(*shownPost_, this);
            break;
        case CanvasAreaContent::myPosts:
            contentWidget_ = views_.myPosts(this);
            break;
        case CanvasAreaContent::composer:
            contentWidget_ = makeComposer(std::nullopt);
            break;
        case CanvasAreaContent::board:
            break;
    }
    // The canvas is made the first time a board is shown and then kept; other content only hides
    // it. The pages in contentWidget_ are deleted and built anew instead.
    if (content_ == CanvasAreaContent::board && !canvas_) {
        canvas_ = views_.canvas(this);
        canvas_->setAccessibleName(QStringLiteral("Canvas"));
        canvas_->lower();
    }
    if (canvas_) canvas_->setVisible(content_ == CanvasAreaContent::board);
    if (contentWidget_) {
        // A new child starts on top of its siblings and, in a parent already on screen, stays
        // hidden until shown. Lowering it keeps the toast above it.
        contentWidget_->lower();
        contentWidget_->show();
    }
}

// Returns a layer that is neither placed nor shown; the callers do both. The layer is the parent
// handed to the composer and the particles, so deleting it is enough to drop them.
QWidget* CanvasArea::makeComposer(const std::optional<Uuid>& graphId) {
    auto* layer = new QWidget(this);
    layer->setObjectName(QStringLiteral("composer-layer"));
    auto* stack = new QStackedLayout(layer);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);
    QWidget* composer = views_.composer(graphId, layer);
    stack->addWidget(composer);
    if (options_.particles) {
        auto* particles =
            new CanvasBackgroundView(design_, SystemTimeSource::shared(), ParticleField{36, 120, 1.8}, layer);
        particles->setObjectName(QStringLiteral("composer-particles"));
        stack->addWidget(particles);
        particles->stackUnder(composer);
        particles->setParticlesOnly(true);
        particles->follow(*options_.particles);
    }
    // With StackAll every page stays visible and the current one is raised, which keeps the
    // composer in front of the particles.
    stack->setCurrentWidget(composer);
    return layer;
}

void CanvasArea::refreshBoardLayers() {
    // Off the board each of these flags is false, so the composer, both buttons and the overlay go
    // away together.
    const bool board = content_ == CanvasAreaContent::board;
    const bool locked = board && model_.activeBoardEffectivelyLocked();
    const bool emptyComposer = board && model_.showsEmptyBoardComposer();
    const auto active = model_.dependencies().workspace.activeBoardId();
    if (!emptyComposer && emptyComposer_) {
        emptyComposer_->hide();
        emptyComposer_->deleteLater();
        emptyComposer_ = nullptr;
    } else if (emptyComposer && !emptyComposer_) {
        emptyComposer_ = makeComposer(active);
        emptyComposer_->show();
    }
    // A composer just made would cover the buttons. Under the palette button it is also under the
    // export button and the overlay, which were created later.
    if (emptyComposer_) emptyComposer_->stackUnder(paletteButton_);
    paletteButton_->setVisible(board && !locked);
    exportButton_->setVisible(board && model_.showsExportToMarket());
    locked_->setVisible(locked);
    if (locked) {
        locked_->setTitle(model_.lockedBoardTitle());
        locked_->raise();
    }
}

void CanvasArea::refreshToast() {
    const bool board = content_ == CanvasAreaContent::board;
    const auto kind = board ? undo_.undoToast() : UndoToastKind::none;
    // A second undo of the same kind keeps the toast widget; only its expiry is read again below.
    // Off the board the kind counts as none, so the toast is dropped there and built again on
    // return if the undo is still offered.
    if (kind != toastKind_ || (kind != UndoToastKind::none && !toast_)) {
        toastKind_ = kind;
        if (toast_) {
            toast_->hide();
            toast_->deleteLater();
            toast_ = nullptr;
        }
        if (kind != UndoToastKind::none) {
            toast_ = views_.undoToast(
                QString::fromUtf8(toastMessage(kind)), QStringLiteral("Undo"), [this] { undo_.undo(); },
                this);
            toast_->setObjectName(kind == UndoToastKind::conceptDeleted
                                      ? QStringLiteral("undo-delete-toast")
                                      : QStringLiteral("undo-rename-toast"));
            toast_->show();
        }
    }
    if (toast_) toast_->raise();
    // isHidden() reports the overlay's own state even before the window is on screen, where
    // isVisible() would be false. The overlay has to end up above the toast just raised.
    if (!locked_->isHidden()) locked_->raise();
    // Looked at again when the window of the shown undo ends.
    toastExpiry_.stop();
    if (const auto expiry = kind != UndoToastKind::none ? undo_.undoToastExpiry() : std::nullopt) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*expiry - std::chrono::system_clock::now());
        // The cast drops the fraction, so 1 ms is added: 4999.6 ms left gives 4999, then 5000. An
        // expiry 250 ms in the past gives -249, clamped to 0, which fires on the next turn of the
        // event loop. Beyond a minute the timer merely looks again and starts anew with what is
        // left.
        toastExpiry_.start(std::clamp<qint64>(left.count() + 1, 0, 60'000));
    }
    // The timer calls this method without refresh(), so a new toast needs its geometry from here.
    place();
}

void CanvasArea::refreshPopover() {
    const bool open = model_.boardConfigPaletteOpen() && !paletteButton_->isHidden();
    if (!open) {
        if (popover_) {
            // Clearing popover_ before hide() keeps eventFilter() from taking this Hide for one
            // made by the user, so the model's flag is left as it is.
            QWidget* closing = std::exchange(popover_, nullptr);
            closing->hide();
            closing->deleteLater();
        }
        return;
    }
    if (popover_) return;
    // A card over the window, never beyond it, beside the palette button.
    auto* frame = new PalettePopover(design_, paletteButton_);
    const auto& graph = model_.dependencies().graph;
    QWidget* content = views_.boardConfigPalette(graph.currentGraph(),
                                                 model_.dependencies().workspace.activeBoardId(), frame);
    // The factory may decline. Nothing else refers to the frame yet, so it is deleted directly,
    // and the flag is reset so that the model does not claim an open palette.
    if (!content) {
        delete frame;
        model_.setBoardConfigPaletteOpen(false);
        return;
    }
    // Closed by a press elsewhere, Escape, or the button: the model hears of each.
    frame->installEventFilter(this);
    // It lives in the window, not in this area: it goes when the area goes.
    connect(this, &QObject::destroyed, frame, &QObject::deleteLater);
    // Set before open(), so that eventFilter() recognises the frame from its first events on.
    popover_ = frame;
    frame->open(content);
}

bool CanvasArea::eventFilter(QObject* watched, QEvent* event) {
    // Resetting the flag leads back to refreshPopover(), which forgets the frame and deletes it
    // later. The event itself is not consumed.
    if (watched == popover_ && event->type() == QEvent::Hide) model_.setBoardConfigPaletteOpen(false);
    return QWidget::eventFilter(watched, event);
}

void CanvasArea::place() {
    const QRect area = rect();
    if (canvas_) canvas_->setGeometry(area);
    if (contentWidget_) contentWidget_->setGeometry(area);
    if (emptyComposer_) emptyComposer_->setGeometry(area);
    locked_->setGeometry(area);
    const QSize paletteSize = paletteButton_->sizeHint();
    // In an area 600 high the 48 high button sits at y = 536. Its visible circle ends 4 higher,
    // because the shadow takes the rest.
    paletteButton_->setGeometry(16, area.height() - 16 - paletteSize.height(), paletteSize.width(),
                                paletteSize.height());
    const QSize exportSize = exportButton_->sizeHint();
    // An export button 152 wide in an area 1000 wide starts at x = 832.
    exportButton_->setGeometry(area.width() - 16 - exportSize.width(), 12, exportSize.width(),
                               exportSize.height());
    if (toast_) {
        const QSize toastSize = toast_->sizeHint();
        // The toast keeps its own room below the card.
        toast_->setGeometry((area.width() - toastSize.width()) / 2, area.height() - toastSize.height(),
                            toastSize.width(), toastSize.height());
    }
}

void CanvasArea::resizeEvent(QResizeEvent*) {
    place();
}

void CanvasArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The composer layer is a plain QWidget that fills no background of its own, so this colour
    // shows behind it.
    p.fillRect(rect(), design_.theme().solvarineBackground);
}

}  // namespace kelvra
