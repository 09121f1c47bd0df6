// The diagnostics and logged events windows on a real X server with a window manager, as a user
// first meets them: light, dark and text scale 1.5, at their minimum and default sizes. Nothing
// lies outside the window or under another control, every label's text is shown in full, and
// every control the Tab key reaches shows that it has the keyboard.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <functional>

#include "app/container/di_container.h"
#include "app/container/startup_task.h"
#include "app/shell/application_shell.h"
#include "data/persistence/persistence_controller.h"
#include "data/services/diagnostics/analytics_service.h"
#include "data/services/diagnostics/diagnostic_logger.h"
#include "e2e/screen.h"
#include "presentation/design/alert.h"
#include "presentation/design/application_look.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/segmented_control.h"
#include "presentation/design/sv_theme.h"
#include "presentation/viewmodels/diagnostics_view_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/logged_events_view_model.h"
#include "presentation/views/analytics/logged_event_list.h"
#include "presentation/views/analytics/logged_events_view.h"
#include "presentation/views/diagnostics/diagnostics_entry_list.h"
#include "presentation/views/diagnostics/diagnostics_view.h"
#include "shared/task.h"
#include "support/in_memory_key_store.h"
#include "support/memory_event_repository.h"
#include "support/task_waits.h"
#include "support/temp_home.h"
#include "support/view_fakes.h"

namespace kelvra::test {
namespace {

struct Look {
    const char* name;
    bool dark;
    double scale;
};
const Look kLooks[] = {{"light", false, 1.0}, {"dark", true, 1.0}, {"scale-1.5", false, 1.5}};

QRect inWindow(QWidget* w, QWidget* window) {
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

bool isInside(QWidget* w, QWidget* ancestor) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (p == ancestor) return true;
    return false;
}

// The scroll area whose viewport clips `w`, if any.
QAbstractScrollArea* scrolledBy(QWidget* w, QWidget* window) {
    for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) return area;
    return nullptr;
}

// The controls a user sees and uses: buttons, labels, the filter and the lists. The filter's
// options belong to it; the lists' own parts (scroll bars, editors) to the list.
QList<QWidget*> visibleControls(QWidget* window, QWidget* skipped = nullptr) {
    QList<QWidget*> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->width() == 0) continue;
        if (skipped && (w == skipped || skipped->isAncestorOf(w))) continue;
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w) ||
                             qobject_cast<SegmentedControl*>(w) || qobject_cast<QListView*>(w);
        if (!control) continue;
        bool part = false;
        for (QWidget* p = w->parentWidget(); p && p != window && !part; p = p->parentWidget())
            part = qobject_cast<SegmentedControl*>(p) || qobject_cast<QListView*>(p) ||
                   qobject_cast<QAbstractButton*>(p);
        if (!part) out << w;
    }
    return out;
}

bool onTourCard(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        if (w->objectName() == QLatin1String("guided-tooltip")) return true;
    }
    return false;
}

// `skipped` (and everything in it) is left out: a surface whose content scrolls on its own.
void expectEverythingFits(QWidget* window, const std::string& where, QWidget* skipped = nullptr) {
    SCOPED_TRACE(where);
    const QList<QWidget*> controls = visibleControls(window, skipped);
    ASSERT_FALSE(controls.isEmpty());
    for (QWidget* w : controls) {
        const std::string name = (w->objectName().isEmpty() ? std::string(w->metaObject()->className())
                                                            : w->objectName().toStdString());
        const QRect r = inWindow(w, window);
        if (QAbstractScrollArea* area = scrolledBy(w, window)) {
            // Scrolled content may pass the sides of its viewport, never its top or bottom.
            const QRect port = inWindow(area->viewport(), window);
            if (area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
                EXPECT_GE(r.top(), port.top()) << name << " cut at the top of its strip";
                EXPECT_LE(r.bottom(), port.bottom()) << name << " cut at the bottom of its strip";
            }
        } else {
            EXPECT_TRUE(window->rect().contains(r)) << name << " lies outside the window";
        }
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            const QFontMetrics fm(label->font());
            if (label->wordWrap()) {
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name << " is cut";
            } else {
                EXPECT_LE(fm.horizontalAdvance(label->text()), label->contentsRect().width())
                    << name << " is cut";
                EXPECT_GE(label->contentsRect().height(), fm.height()) << name << " is cut";
            }
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_GE(button->width(), button->minimumSizeHint().width()) << name << " is squeezed";
            EXPECT_GE(button->height(), button->minimumSizeHint().height()) << name << " is squeezed";
        }
    }
    for (int i = 0; i < controls.size(); ++i) {
        for (int j = i + 1; j < controls.size(); ++j) {
            QWidget* a = controls[i];
            QWidget* b = controls[j];
            if (isInside(a, b) || isInside(b, a) || scrolledBy(a, window) || scrolledBy(b, window)) continue;
            // The tour's card floats over the window's content by design; its own parts may not overlap.
            if (onTourCard(a) != onTourCard(b)) continue;
            EXPECT_FALSE(inWindow(a, window).intersects(inWindow(b, window)))
                << a->objectName().toStdString() << " and " << b->objectName().toStdString() << " overlap";
        }
    }
}

int changedPixels(const QImage& before, const QImage& after, const QRect& area) {
    int n = 0;
    const QRect r = area.intersected(before.rect()).intersected(after.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += before.pixel(x, y) != after.pixel(x, y);
    return n;
}

// Walks the Tab chain once round; every control it reaches must change visibly when it gets
// the keyboard (a ring at least as long as a good part of its outline).
void expectEveryTabStopShowsFocus(QWidget* window, const std::string& where) {
    SCOPED_TRACE(where);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget* first = window->focusWidget();
    ASSERT_NE(first, nullptr) << "the window starts with nothing focused";
    // Start from nothing focused: the first stop is judged as every other.
    QWidget* start = first;
    QList<QWidget*> seen;
    QImage before = window->grab().toImage();
    for (int step = 0; step < 40; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QApplication::processEvents();
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        const QImage after = window->grab().toImage();
        if (seen.contains(now)) break;
        seen << now;
        const QRect area = inWindow(now, window).adjusted(-2, -2, 2, 2);
        // The ring may go round a part of a wide control (the filter's chosen option).
        const int perimeter = 2 * (std::min(now->width(), 100) + std::min(now->height(), 60));
        EXPECT_GT(changedPixels(before, after, area), perimeter / 2)
            << now->objectName().toStdString() << " shows no focus";
        // Never a stop inside a list's rows (details are selected with the mouse).
        EXPECT_FALSE(now->objectName().endsWith(QStringLiteral("-details"))) << "details take a Tab stop";
        before = after;
        if (now == start) break;
    }
    EXPECT_GE(seen.size(), 3);
}

// Shows `window` and waits until it is on screen. A window mapped while the window manager of a
// fresh display is still starting can be left unmanaged and never exposed: it is shown again.
bool showExposed(QWidget* window) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        window->show();
        if (QTest::qWaitForWindowExposed(window, 4000)) return true;
        window->hide();
        QApplication::processEvents();
    }
    return false;
}

class FirstWindowsFitTest : public ::testing::Test {
protected:
    void SetUp() override {
        XDisplay& display = sharedDisplay();
        if (!display.isUp()) GTEST_SKIP() << "no Xvfb on this machine";
        applicationOn(display.name());
        savedPalette = QApplication::palette();
        savedFont = QApplication::font();
        ::unsetenv("KELVRA_TEXT_SCALE");
        ::unsetenv("KELVRA_APPEARANCE");
        followDesignInApplication(design);
    }
    void TearDown() override {
        QApplication::setPalette(savedPalette);
        QApplication::setFont(savedFont);
    }

    // A change of text scale ripples up through nested layouts one posted request at a time
    // before the window's minimum size follows: let every request run.
    static void settleLayouts() {
        for (int i = 0; i < 8; ++i) {
            QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
        }
    }

    void setLook(const Look& look) {
        design.setDarkAppearance(look.dark);
        design.accessibility().setTextScale(look.scale);
    }

    // Shows `window` at each look and size and checks it; saves a picture of each.
    void checkEveryLookAndSize(QWidget* window, const QString& name, QSize defaultSize) {
        ASSERT_TRUE(showExposed(window)) << name.toStdString() << " never came on screen";
        for (const Look& look : kLooks) {
            setLook(look);
            for (bool minimum : {true, false}) {
                settleLayouts();
                const QSize size =
                    minimum ? window->minimumSize() : defaultSize.expandedTo(window->minimumSize());
                window->resize(size);
                ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == size; }, 3000));
                QApplication::processEvents();
                const std::string where =
                    name.toStdString() + " " + look.name + (minimum ? " minimum" : " default");
                expectEverythingFits(window, where);
                if (!minimum || look.scale > 1.0) expectEveryTabStopShowsFocus(window, where);
                const QString shot = name + QLatin1Char('-') + QString::fromLatin1(look.name) +
                                     (minimum ? QStringLiteral("-minimum") : QStringLiteral("-default"));
                const QImage picture = window->grab().toImage();
                EXPECT_TRUE(picture.save(pngDir() + QLatin1Char('/') + shot + QStringLiteral(".png")));
            }
        }
        setLook(kLooks[0]);
    }

    static QString pngDir() {
        const char* chosen = std::getenv("KELVRA_PNG_DIR");
        return chosen && *chosen ? QString::fromLocal8Bit(chosen)
                                 : QString::fromStdString(files::tempDirectory().string());
    }

    DesignEnvironment design;
    QPalette savedPalette;
    QFont savedFont;
    FakeFileDialogs dialogs;
    FakeConfirmations confirmations;
};

TEST_F(FirstWindowsFitTest, DiagnosticsWindowFitsAndShowsFocusEverywhere) {
    TempDir dir;
    ManualTimeSource clock{std::chrono::system_clock::now() - std::chrono::hours(1)};
    auto logger = std::make_shared<DiagnosticLogger>(dir / "diagnostics.jsonl", clock);
    DiagnosticsViewModel model(logger);
    {
        // Empty: the description wraps in full at every width.
        DiagnosticsView view(design, model, dialogs, confirmations);
        checkEveryLookAndSize(&view, QStringLiteral("diagnostics-empty"), QSize(760, 500));
        for (int width : {560, 760, 1200}) {
            view.resize(width, 500);
            const int expected = std::max(width, view.minimumWidth());
            ASSERT_TRUE(QTest::qWaitFor([&] { return view.width() == expected; }, 3000))
                << width << ": " << view.width() << " (minimum " << view.minimumWidth() << ")";
            auto* description = view.findChild<QLabel*>(QStringLiteral("diagnostics-empty-description"));
            EXPECT_GE(description->height(), description->heightForWidth(description->width())) << width;
        }
    }
    logger->log(LogLevel::error, LogCategory::ai, "The model did not answer in time",
                std::string("timeout after 60 s"));
    logger->log(LogLevel::warning, LogCategory::persistence, "Store was slow to open");
    logger->log(LogLevel::info, LogCategory::app, "Application launched");
    DiagnosticsView view(design, model, dialogs, confirmations);
    ASSERT_TRUE(showExposed(&view));  // showing refreshes the list
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.entryModel().rowCount() == 3; }, 5000));
    view.setRowExpanded(view.entryModel().index(2).data(DiagnosticsEntryModel::IdentifierRole).toString(),
                        true);
    checkEveryLookAndSize(&view, QStringLiteral("diagnostics"), QSize(760, 500));

    // A confirmation and the save panel in the dark, at the larger text scale.
    setLook({"dark", true, 1.5});
    view.resize(900, 520);
    QTimer::singleShot(300, [] {
        (void)screenshot(QStringLiteral("diagnostics-alert-dark-1.5"));
        if (auto* alert = qobject_cast<QDialog*>(QApplication::activeModalWidget())) alert->reject();
    });
    AlertConfirmations alerts(design);
    EXPECT_FALSE(
        alerts.confirm(&view, {QStringLiteral("Clear all diagnostics?"),
                               QStringLiteral("This removes every logged entry from this computer. It "
                                              "cannot be undone."),
                               QStringLiteral("Clear"), QStringLiteral("Cancel"), true}));
    QFileDialog panel(&view, QStringLiteral("Export"));
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setDirectory(saveStartFolder(QString()));
    ASSERT_TRUE(showExposed(&panel));
    EXPECT_EQ(panel.palette().color(QPalette::Window), design.theme().solvarineBackground);
    (void)screenshot(QStringLiteral("diagnostics-save-panel-dark-1.5"));
    panel.reject();
    setLook(kLooks[0]);
}

TEST_F(FirstWindowsFitTest, LoggedEventsWindowFitsAndShowsFocusEverywhere) {
    auto repository = std::make_shared<MemoryEventRepository>();
    const char* kinds[] = {"app_launched", "graph_created",    "node_expanded",
                           "chat_message", "export_workspace", "memory_eviction",
                           "login",        "logout",           "node_deleted"};
    for (const char* kind : kinds) repository->record(kind, {});
    repository->record("memory_eviction",
                       {{"level", "p1"},
                        {"reason", "the board grew past its memory budget while images were loading"},
                        {"freed", "184 MB of decoded images and cached node cards"}});
    auto service = std::make_shared<AnalyticsService>(repository);
    LoggedEventsViewModel model(service);
    LoggedEventsView view(design, model, dialogs, confirmations);
    view.setNow([&] { return repository->clock + std::chrono::minutes(5); });
    ASSERT_TRUE(showExposed(&view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.eventModel().rowCount() == 10; }, 5000));
    checkEveryLookAndSize(&view, QStringLiteral("logged-events"), QSize(600, 460));

    // The chips past the right edge come into view with the mouse wheel.
    view.resize(view.minimumSize());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.size() == view.minimumSize(); }, 3000));
    auto* strip = view.findChild<QAbstractScrollArea*>(QStringLiteral("logged-events-summary"));
    ASSERT_NE(strip, nullptr);
    const int before = strip->horizontalScrollBar()->value();
    ASSERT_GT(strip->horizontalScrollBar()->maximum(), 0) << "the chips all fit: nothing to scroll";
    QWheelEvent wheel(QPointF(20, 10), strip->viewport()->mapToGlobal(QPointF(20, 10)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip->viewport(), &wheel);
    EXPECT_GT(strip->horizontalScrollBar()->value(), before);
}

// The main window as the application shell builds it, with the sample board loaded, at its
// minimum size at the normal and the larger text scale: the top bar, the library column and the
// canvas area's own controls all fit (the canvas's cards scroll with the board and are left out).
TEST_F(FirstWindowsFitTest, MainWindowFitsAtItsMinimumSize) {
    TempDir dir;
    DIContainer::Environment environment;
    environment.providerKeys = std::make_shared<InMemoryKeyStore>();
    environment.signInKeys = std::make_shared<InMemoryKeyStore>();
    auto container = std::make_unique<DIContainer>(
        std::make_shared<PersistenceController>(dir / "store.sqlite"), environment);
    {
        ApplicationShell shell(*container, LaunchOptions{});
        QMainWindow* window = shell.showMainWindow();
        ASSERT_TRUE(showExposed(window)) << "the main window never came on screen";
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell.startupTask()->isFinished(); }, 20000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return container->canvas.graphViewModel->currentGraph().has_value(); }, 10000));
        QWidget* canvas = window->findChild<QWidget*>(QStringLiteral("canvas"));
        ASSERT_NE(canvas, nullptr);
        for (double scale : {1.0, 1.5}) {
            const std::string where = "main window at its minimum, text scale " + std::to_string(scale);
            SCOPED_TRACE(where);
            shell.design().accessibility().setTextScale(scale);
            settleLayouts();
            const QSize minimum = window->minimumSize();
            QWidget* content = window->centralWidget();
            EXPECT_GE(minimum.width(), content->minimumSizeHint().expandedTo(content->minimumSize()).width());
            EXPECT_GE(minimum.height(),
                      content->minimumSize().height() + window->menuBar()->sizeHint().height());
            window->resize(minimum);
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == minimum; }, 3000));
            QApplication::processEvents();
            EXPECT_GE(content->width(), content->minimumSize().width()) << "the content is squeezed";
            EXPECT_GE(content->height(), content->minimumSize().height()) << "the content is squeezed";
            expectEverythingFits(window, where, canvas);
            const QImage picture = window->grab().toImage();
            EXPECT_TRUE(picture.save(pngDir() + QStringLiteral("/main-window-minimum-") +
                                     QString::number(scale) + QStringLiteral(".png")));
        }
        shell.design().accessibility().setTextScale(1.0);
    }
    container.reset();
    settle();
}

}  // namespace
}  // namespace kelvra::test
