// Keys in a text field of a window whose commands have those keys: Ctrl+Z and Ctrl+Shift+Z are
// the field's while it has a step of its own (and for a held key's repeats), the window's
// commands' otherwise; the word deletions and Ctrl+D are an editable field's always.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

#include "app/shell/text_field_undo_keys.h"

namespace kelvra::test {
namespace {

// The text fields of each kind (line, plain, rich), each with a reading of its text.
struct FieldKind {
    const char* name;
    std::function<QWidget*()> make;
    std::function<QString(QWidget*)> text;
};

const std::vector<FieldKind>& fieldKinds() {
    static const std::vector<FieldKind> kinds = {
        {"QLineEdit", [] { return new QLineEdit; },
         [](QWidget* w) { return static_cast<QLineEdit*>(w)->text(); }},
        {"QPlainTextEdit", [] { return new QPlainTextEdit; },
         [](QWidget* w) { return static_cast<QPlainTextEdit*>(w)->toPlainText(); }},
        {"QTextEdit", [] { return new QTextEdit; },
         [](QWidget* w) { return static_cast<QTextEdit*>(w)->toPlainText(); }},
    };
    return kinds;
}

TEST(TextFieldUndoKeysTest, AFieldWithNothingToUndoOrRedoLeavesTheKeysToTheWindowsCommands) {
    TextFieldUndoKeys keys;
    qApp->installEventFilter(&keys);
    for (const FieldKind& kind : fieldKinds()) {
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

// A window with commands on the keys a text field uses, counting how often each ran.
struct CommandWindow {
    QWidget window;
    std::map<QString, int> ran;
    CommandWindow() {
        new QVBoxLayout(&window);
        for (const char* keys : {"Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+Backspace", "Ctrl+Delete", "Ctrl+D"}) {
            auto* command = new QAction(&window);
            const QString name = QString::fromLatin1(keys);
            command->setShortcut(QKeySequence(name));
            QObject::connect(command, &QAction::triggered, [this, name] { ++ran[name]; });
            window.addAction(command);
        }
    }
    int count(const char* keys) { return ran[QString::fromLatin1(keys)]; }
    bool showWith(QWidget* field) {
        window.layout()->addWidget(field);
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window)) return false;
        field->setFocus(Qt::OtherFocusReason);
        return QApplication::focusWidget() != nullptr;
    }
};

// Ctrl+Backspace and Ctrl+Delete delete a word in every editable field and Ctrl+D stays there too;
// none reaches the window's commands (Delete Node, Duplicate Node). Fields the user cannot type
// into, and other controls, leave them to the window.
TEST(TextFieldUndoKeysTest, EditableFieldsKeepTheirWordDeletionsAndCtrlD) {
    TextFieldUndoKeys keys;
    qApp->installEventFilter(&keys);
    struct Row {
        const char* name;
        std::function<QWidget*()> make;
        std::function<QString(QWidget*)> text;
        bool editable;
    };
    const auto line = [](QWidget* w) { return static_cast<QLineEdit*>(w)->text(); };
    const auto plain = [](QWidget* w) { return static_cast<QPlainTextEdit*>(w)->toPlainText(); };
    const auto rich = [](QWidget* w) { return static_cast<QTextEdit*>(w)->toPlainText(); };
    const auto combo = [](QWidget* w) { return static_cast<QComboBox*>(w)->currentText(); };
    const Row rows[] = {
        {"line", [] { return new QLineEdit(QStringLiteral("hello world")); }, line, true},
        {"plain", [] { return new QPlainTextEdit(QStringLiteral("hello world")); }, plain, true},
        {"rich", [] { return new QTextEdit(QStringLiteral("hello world")); }, rich, true},
        {"editable combo box",
         [] {
             auto* box = new QComboBox;
             box->setEditable(true);
             box->setEditText(QStringLiteral("hello world"));
             return box;
         },
         combo, true},
        {"read-only line",
         [] {
             auto* field = new QLineEdit(QStringLiteral("hello world"));
             field->setReadOnly(true);
             return field;
         },
         line, false},
        {"read-only plain",
         [] {
             auto* field = new QPlainTextEdit(QStringLiteral("hello world"));
             field->setReadOnly(true);
             return field;
         },
         plain, false},
        {"button", [] { return new QPushButton(QStringLiteral("hello world")); },
         [](QWidget* w) { return static_cast<QPushButton*>(w)->text(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CommandWindow commands;
        QWidget* field = row.make();
        ASSERT_TRUE(commands.showWith(field));
        // The cursor at the end of the text.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
        QTest::keySequence(QApplication::focusWidget(), QKeySequence(QStringLiteral("Ctrl+Backspace")));
        EXPECT_EQ(row.text(field), row.editable ? QStringLiteral("hello ") : QStringLiteral("hello world"));
        EXPECT_EQ(commands.count("Ctrl+Backspace"), row.editable ? 0 : 1);

        QTest::keySequence(QApplication::focusWidget(), QKeySequence(QStringLiteral("Ctrl+D")));
        EXPECT_EQ(commands.count("Ctrl+D"), row.editable ? 0 : 1);

        const QString before = row.text(field);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QTest::keySequence(QApplication::focusWidget(), QKeySequence(QStringLiteral("Ctrl+Delete")));
        if (row.editable) {
            EXPECT_NE(row.text(field), before) << "no word was deleted";
        }
        EXPECT_EQ(commands.count("Ctrl+Delete"), row.editable ? 0 : 1);
    }

    // A spin box: its digits go, and the window's command does not run.
    CommandWindow commands;
    auto* spin = new QSpinBox;
    spin->setRange(0, 99999);
    spin->setValue(12345);
    ASSERT_TRUE(commands.showWith(spin));
    QTest::keyClick(spin, Qt::Key_End);
    QTest::keySequence(spin, QKeySequence(QStringLiteral("Ctrl+Backspace")));
    EXPECT_EQ(spin->text(), QString());
    EXPECT_EQ(commands.count("Ctrl+Backspace"), 0);
    QTest::keySequence(spin, QKeySequence(QStringLiteral("Ctrl+D")));
    EXPECT_EQ(commands.count("Ctrl+D"), 0);
}

// Holding Ctrl+Z (or Ctrl+Shift+Z) takes back the field's own steps and stops there: the held
// key's repeats never reach the window's Undo or Redo; a fresh press does.
TEST(TextFieldUndoKeysTest, AHeldUndoOrRedoKeyStopsAtTheField) {
    TextFieldUndoKeys keys;
    qApp->installEventFilter(&keys);
    for (const FieldKind& row : fieldKinds()) {
        SCOPED_TRACE(row.name);
        CommandWindow commands;
        QWidget* field = row.make();
        ASSERT_TRUE(commands.showWith(field));
        // Held: the first press, then the repeats.
        const auto hold = [&](Qt::KeyboardModifiers modifiers, int repeats) {
            QTest::simulateEvent(field, true, Qt::Key_Z, modifiers, QString(), false);
            for (int i = 0; i < repeats; ++i)
                QTest::simulateEvent(field, true, Qt::Key_Z, modifiers, QString(), true);
            QTest::simulateEvent(field, false, Qt::Key_Z, modifiers, QString(), false);
        };
        QTest::keyClicks(field, QStringLiteral("ab"));
        hold(Qt::ControlModifier, 9);
        EXPECT_EQ(row.text(field), QString()) << "the typing was not taken back";
        EXPECT_EQ(commands.count("Ctrl+Z"), 0) << "a repeat reached the window's Undo";
        hold(Qt::ControlModifier | Qt::ShiftModifier, 9);
        EXPECT_EQ(row.text(field), QStringLiteral("ab")) << "the typing was not done again";
        EXPECT_EQ(commands.count("Ctrl+Shift+Z"), 0) << "a repeat reached the window's Redo";

        // Nothing of the field's left to redo: a fresh press is the window's, its repeats not.
        hold(Qt::ControlModifier | Qt::ShiftModifier, 5);
        EXPECT_EQ(commands.count("Ctrl+Shift+Z"), 1);
    }
}

// A Ctrl+Z (or Ctrl+Shift+Z) press or release as the window system delivers it, stamped with the
// time it was made (`at`, in ms): the shortcut check first, then the key event to the field.
void sendZ(QWidget* field, bool press, Qt::KeyboardModifiers modifiers, quint64 at) {
    if (press && qt_sendShortcutOverrideEvent(field, at, Qt::Key_Z, modifiers)) return;
    QKeyEvent key(press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Z, modifiers);
    key.setTimestamp(at);
    QSpontaneKeyEvent::setSpontaneous(&key);
    QApplication::sendEvent(field, &key);
}

// On a busy machine the window system hands most repeats of a held key over as a release and a
// fresh press at the same time, without the repeat flag. Once the field has taken the key, such
// repeats 40 ms apart stay with it; a press after the key was up for a second is the window's
// again, and its own repeats are not.
TEST(TextFieldUndoKeysTest, AHeldKeyStopsAtTheFieldByItsTimesWithoutTheRepeatFlag) {
    TextFieldUndoKeys keys;
    qApp->installEventFilter(&keys);
    const Qt::KeyboardModifiers undo = Qt::ControlModifier;
    const Qt::KeyboardModifiers redo = Qt::ControlModifier | Qt::ShiftModifier;
    for (const FieldKind& row : fieldKinds()) {
        SCOPED_TRACE(row.name);
        CommandWindow commands;
        QWidget* field = row.make();
        ASSERT_TRUE(commands.showWith(field));
        quint64 now = 1'000'000;
        // Held from `now`: the press, its repeats after the delay, each a release and a press
        // `gap` ms later, then the release.
        const auto hold = [&](Qt::KeyboardModifiers modifiers, int repeats, int gap = 0) {
            sendZ(field, true, modifiers, now);
            now += 660;
            for (int i = 0; i < repeats; ++i, now += 40) {
                sendZ(field, false, modifiers, now);
                sendZ(field, true, modifiers, now + gap);
            }
            sendZ(field, false, modifiers, now);
        };
        QTest::keyClicks(field, QStringLiteral("ab"));
        hold(undo, 20);
        EXPECT_EQ(row.text(field), QString()) << "the typing was not taken back";
        EXPECT_EQ(commands.count("Ctrl+Z"), 0) << "a repeat reached the window's Undo";
        // A window system that stamps a repeat's press a millisecond after its release.
        hold(undo, 20, 1);
        EXPECT_EQ(commands.count("Ctrl+Z"), 0) << "a repeat 1 ms after its release reached the window's Undo";
        now += 1000;
        hold(undo, 20);
        EXPECT_EQ(commands.count("Ctrl+Z"), 1) << "after a pause, a press is the window's once";

        now += 1000;
        hold(redo, 20);
        EXPECT_EQ(row.text(field), QStringLiteral("ab")) << "the typing was not done again";
        EXPECT_EQ(commands.count("Ctrl+Shift+Z"), 0) << "a repeat reached the window's Redo";
        now += 1000;
        hold(redo, 20);
        EXPECT_EQ(commands.count("Ctrl+Shift+Z"), 1) << "after a pause, a press is the window's once";

        // Held while the focus leaves the field, whose release never comes: back in the field,
        // the next press is a fresh one.
        now += 1000;
        sendZ(field, true, redo, now);
        EXPECT_EQ(commands.count("Ctrl+Shift+Z"), 2);
        field->clearFocus();
        field->setFocus(Qt::OtherFocusReason);
        now += 1000;
        sendZ(field, true, redo, now);
        sendZ(field, false, redo, now);
        EXPECT_EQ(commands.count("Ctrl+Shift+Z"), 3) << "a press after the field lost its focus was kept";
    }
}

// Two presses of Ctrl+Z (or Ctrl+Shift+Z) in a field with nothing of its own to undo (or redo),
// the second `gap` ms after the first went up. X's own repeats of a held key come as a release
// and a press at the same time: such a press stays with the field. A second press the user makes,
// however quick, comes later: both reach the window's Undo (or Redo).
TEST(TextFieldUndoKeysTest, ASecondPressIsTheWindowsUnlessItComesAtItsReleasesTime) {
    TextFieldUndoKeys keys;
    qApp->installEventFilter(&keys);
    const struct {
        const char* name;
        quint64 gap;
        int ran;  // how often the window's command ran for the two presses
    } rows[] = {
        {"a repeat at the release's time", 0, 1},
        {"a second press 30 ms after the release", 30, 2},
        {"a second press 60 ms after the release", 60, 2},
        {"a second press a second after the release", 1000, 2},
    };
    const struct {
        const char* keys;
        Qt::KeyboardModifiers modifiers;
    } commandsOf[] = {{"Ctrl+Z", Qt::ControlModifier},
                      {"Ctrl+Shift+Z", Qt::ControlModifier | Qt::ShiftModifier}};
    for (const FieldKind& kind : fieldKinds()) {
        for (const auto& command : commandsOf) {
            for (const auto& row : rows) {
                SCOPED_TRACE(std::string(kind.name) + ", " + command.keys + ": " + row.name);
                CommandWindow commands;
                QWidget* field = kind.make();
                ASSERT_TRUE(commands.showWith(field));
                const quint64 down = 2'000'000;
                const quint64 up = down + 45;
                sendZ(field, true, command.modifiers, down);
                sendZ(field, false, command.modifiers, up);
                sendZ(field, true, command.modifiers, up + row.gap);
                sendZ(field, false, command.modifiers, up + row.gap + 45);
                EXPECT_EQ(commands.count(command.keys), row.ran);
                EXPECT_EQ(kind.text(field), QString());
            }
        }
    }
}

}  // namespace
}  // namespace kelvra::test
