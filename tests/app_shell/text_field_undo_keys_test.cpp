// Ctrl+Z and Ctrl+Shift+Z in a text field of a window whose commands have those keys: the
// field's while it has a step of its own, the window's commands' otherwise.

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

#include "app/shell/text_field_undo_keys.h"

namespace kelvra::test {
namespace {

TEST(TextFieldUndoKeysTest, AFieldWithNothingToUndoOrRedoLeavesTheKeysToTheWindowsCommands) {
    TextFieldUndoKeys keys;
    qApp->installEventFilter(&keys);
    struct Kind {
        const char* name;
        std::function<QWidget*()> make;
        std::function<QString(QWidget*)> text;
    };
    const Kind kinds[] = {
        {"QLineEdit", [] { return new QLineEdit; },
         [](QWidget* w) { return static_cast<QLineEdit*>(w)->text(); }},
        {"QPlainTextEdit", [] { return new QPlainTextEdit; },
         [](QWidget* w) { return static_cast<QPlainTextEdit*>(w)->toPlainText(); }},
        {"QTextEdit", [] { return new QTextEdit; },
         [](QWidget* w) { return static_cast<QTextEdit*>(w)->toPlainText(); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        QWidget* field = kind.make();
        layout->addWidget(field);
        int undos = 0;
        int redos = 0;
        auto* undo = new QAction(&window);
        undo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
        QObject::connect(undo, &QAction::triggered, [&] { ++undos; });
        window.addAction(undo);
        auto* redo = new QAction(&window);
        redo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
        QObject::connect(redo, &QAction::triggered, [&] { ++redos; });
        window.addAction(redo);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus(Qt::OtherFocusReason);
        const auto press = [&](const char* sequence) {
            QTest::keySequence(field, QKeySequence(QString::fromLatin1(sequence)));
        };

        // Empty and untouched: both keys are the window's.
        press("Ctrl+Z");
        press("Ctrl+Shift+Z");
        EXPECT_EQ(undos, 1);
        EXPECT_EQ(redos, 1);
        // Typed into: Ctrl+Z takes the typing back, then Ctrl+Shift+Z does it again, both the field's.
        QTest::keyClick(field, Qt::Key_A);
        ASSERT_EQ(kind.text(field), QStringLiteral("a"));
        press("Ctrl+Z");
        EXPECT_EQ(kind.text(field), QString());
        EXPECT_EQ(undos, 1) << "the field's undo went to the window";
        press("Ctrl+Shift+Z");
        EXPECT_EQ(kind.text(field), QStringLiteral("a"));
        EXPECT_EQ(redos, 1) << "the field's redo went to the window";
        // Nothing left to redo: the window's again; the field's undo stays its own.
        press("Ctrl+Shift+Z");
        EXPECT_EQ(redos, 2);
        press("Ctrl+Z");
        EXPECT_EQ(kind.text(field), QString());
        EXPECT_EQ(undos, 1);
    }
}

}  // namespace
}  // namespace kelvra::test
