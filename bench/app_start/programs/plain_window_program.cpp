// A plain Qt window holding about the widgets the application's main window holds at its first
// painted board (some 120): a menu bar of four menus, a top bar with a tab, a notice and a
// breadcrumb, a sidebar with a search field and the board list, and a scrolling canvas of twenty
// cards with lines between them, a minimap and a button over it. Stock widgets in the platform's
// style, nothing read from disk; it runs until it is ended.

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <vector>

namespace {

// The canvas: cards placed on a large plane, lines from each card to its parent under them.
class Canvas : public QWidget {
public:
    // Far larger than the 1280 by 800 window, so the scroll area shows only a part of it and
    // scrolls over the rest.
    explicit Canvas(QWidget* parent) : QWidget(parent) { setMinimumSize(4000, 3000); }
    // Each pair runs from the parent's end to the card's centre, in canvas coordinates. `main`
    // fills it before the window is shown; a change made later would need an `update()` to be
    // seen.
    std::vector<std::pair<QPoint, QPoint>> lines;

protected:
    // Draws each line as an elbow of three strokes: down to half the height, across, then down to
    // the card. From the root's centre (512, 130) to the first card's centre (-30, 360) the middle
    // is 245, so the strokes meet at (512, 245) and (-30, 245). Qt paints the child cards after
    // this, so they cover the ends that run to their centres.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(246, 246, 248));
        painter.setPen(QPen(QColor(190, 190, 196), 1.5));
        for (const auto& [from, to] : lines) {
            const int middle = (from.y() + to.y()) / 2;
            painter.drawLine(from, QPoint(from.x(), middle));
            painter.drawLine(QPoint(from.x(), middle), QPoint(to.x(), middle));
            painter.drawLine(QPoint(to.x(), middle), to);
        }
    }
};

// Builds one card of three widgets, all owned through `parent`. The fixed 180 by 60 is what
// `place` halves to find the centre, so the two must change together.
QWidget* card(const QString& title, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    // Without a background of its own the frame would let the canvas's lines show through.
    frame->setAutoFillBackground(true);
    frame->setFixedSize(180, 60);
    auto* row = new QHBoxLayout(frame);
    auto* text = new QLabel(title, frame);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    auto* chevron = new QToolButton(frame);
    chevron->setArrowType(Qt::DownArrow);
    chevron->setAutoRaise(true);
    row->addWidget(chevron);
    return frame;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1280, 800);

    // Each row is a menu title and seven actions, filling all eight slots. The loop below reads
    // all eight, so a shorter row would add actions without text.
    const char* menus[][8] = {
        {"&File", "New Board", "Open…", "Import Board…", "Import Workspace…", "Export Workspace…", "Close",
         "Quit"},
        {"&Edit", "Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Duplicate"},
        {"&View", "Zoom In", "Zoom Out", "Actual Size", "Centre", "Collapse All", "Expand All", "Minimap"},
        {"&Help", "Help", "Keyboard Shortcuts", "Diagnostics", "Backups…", "Logged Events", "Updates",
         "About"},
    };
    for (const auto& menu : menus) {
        QMenu* m = window.menuBar()->addMenu(QString::fromUtf8(menu[0]));
        for (int i = 1; i < 8; ++i)
            m->addAction(QString::fromUtf8(menu[i]))->setShortcut(QKeySequence(QString("Ctrl+%1").arg(i)));
    }

    // The column stacks four bands: top bar, notice, breadcrumb and body. Only the body is added
    // with a stretch, so it takes the height the others leave.
    auto* content = new QWidget(&window);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QWidget(content);
    auto* topRow = new QHBoxLayout(top);
    topRow->addWidget(new QToolButton(top));
    topRow->addWidget(new QPushButton(QStringLiteral("Market"), top));
    auto* tab = new QWidget(top);
    auto* tabRow = new QHBoxLayout(tab);
    tabRow->addWidget(new QToolButton(tab));
    tabRow->addWidget(new QLabel(QStringLiteral("Light cellular"), tab));
    topRow->addWidget(tab);
    topRow->addWidget(new QToolButton(top));
    topRow->addStretch(1);
    topRow->addWidget(new QLabel(QStringLiteral("●"), top));
    topRow->addWidget(new QPushButton(QStringLiteral("Teach Me"), top));
    topRow->addWidget(new QToolButton(top));
    topRow->addWidget(new QToolButton(top));
    column->addWidget(top);

    auto* notice = new QWidget(content);
    auto* noticeRow = new QHBoxLayout(notice);
    noticeRow->addWidget(new QLabel(QStringLiteral("⚠"), notice));
    noticeRow->addWidget(
        new QLabel(QStringLiteral("Approaching the map size limit — 0 concepts remaining."), notice), 1);
    noticeRow->addWidget(new QToolButton(notice));
    column->addWidget(notice);

    auto* crumbs = new QWidget(content);
    auto* crumbRow = new QHBoxLayout(crumbs);
    crumbRow->addWidget(new QLabel(QStringLiteral("Latest:"), crumbs));
    crumbRow->addWidget(new QLabel(QStringLiteral("<b>Board: Light cellular</b>"), crumbs));
    crumbRow->addStretch(1);
    column->addWidget(crumbs);

    auto* body = new QWidget(content);
    auto* bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    auto* sidebar = new QWidget(body);
    sidebar->setFixedWidth(240);
    auto* side = new QVBoxLayout(sidebar);
    side->addWidget(new QLineEdit(sidebar));
    side->addWidget(new QLabel(QStringLiteral("Boards"), sidebar));
    side->addWidget(new QPushButton(QStringLiteral("+ New Board"), sidebar));
    auto* boards = new QListWidget(sidebar);
    boards->addItem(QStringLiteral("Light cellular"));
    side->addWidget(boards, 1);
    for (const char* text : {"Take the tour", "Settings"})
        side->addWidget(new QPushButton(QString::fromUtf8(text), sidebar));
    auto* links = new QWidget(sidebar);
    auto* linkRow = new QHBoxLayout(links);
    for (const char* text : {"Support", "Privacy", "Report Issue"})
        linkRow->addWidget(new QLabel(QString::fromUtf8(text), links));
    side->addWidget(links);
    bodyRow->addWidget(sidebar);

    auto* scroll = new QScrollArea(body);
    auto* canvas = new Canvas(scroll);
    // The root card where the application shows its root at the first start of a board, and
    // below it a row of its children's children.
    const QString titles[] = {"Light cellular",
                              "carbon varying proteins of transfer",
                              "signals reactions energy",
                              "transfer membranes role",
                              "during under",
                              "proteins of transfer",
                              "in and during under",
                              "carbon varying proteins of transfer"};
    // Puts a card with its top left corner at `at` and returns its centre, half of 180 by 60
    // further on: (422, 100) gives (512, 130).
    auto place = [&](const QString& title, QPoint at) {
        QWidget* c = card(title, canvas);
        c->move(at);
        return QPoint(at.x() + 90, at.y() + 30);
    };
    const QPoint root = place(titles[0], {422, 100});
    for (int i = 0; i < 19; ++i) {
        // Columns are 190 apart, leaving 10 between cards 180 wide. The first six share the row at
        // 330; the others step through 420, 510 and 600, so card 6 lies at (1020, 420).
        const QPoint at(i * 190 - 120, i < 6 ? 330 : 420 + (i % 3) * 90);
        const QPoint centre = place(titles[1 + i % 7], at);
        // The first six hang from the root. For a later card both ends have the same x, so the
        // elbow becomes a straight vertical line: card 6 gets (1110, 360) to (1110, 450).
        canvas->lines.emplace_back(i < 6 ? root : QPoint(centre.x(), 360), centre);
    }
    scroll->setWidget(canvas);
    bodyRow->addWidget(scroll, 1);
    column->addWidget(body, 1);

    // A child of the viewport, not of the canvas, so it stays in place while the canvas scrolls.
    // It must be created after `setWidget`, which moves the canvas into the same viewport: later
    // siblings lie on top. No layout places it or the minimap, hence the fixed positions.
    auto* overlay = new QPushButton(QStringLiteral("Export to Market"), scroll->viewport());
    overlay->move(830, 20);
    auto* minimap = new QFrame(scroll->viewport());
    minimap->setFrameShape(QFrame::Box);
    minimap->setGeometry(830, 530, 180, 120);

    window.setCentralWidget(content);
    window.show();
    return app.exec();
}
