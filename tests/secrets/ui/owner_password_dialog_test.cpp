/*
 * Types into the owner password dialog as a user would and checks what comes back, first from the
 * dialog itself, then through the prompt that an authentication evaluator or a worker thread
 * calls. A question blocks its caller until the dialog closes, so the answer is scheduled
 * beforehand: a timer on the GUI thread waits for the modal dialog, fills it in and closes it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <QElapsedTimer>

#include <atomic>
#include <thread>

#include "data/services/secrets/authentication_evaluator.h"
#include "presentation/views/shared/owner_password_dialog.h"
#include "presentation/views/shared/qt_owner_password_prompt.h"

namespace kelvra {
namespace {

// The curly quotes and the <b> tags make this a probe: the reason has to survive the trip through
// a UTF-8 std::string and be shown literally, not in bold.
const QString kReason = QString::fromUtf8("Lock \u201CPhysics <b>101</b>\u201D");

TEST(OwnerPasswordDialog, ShowsTheReasonAndAMaskedField) {
    OwnerPasswordDialog dialog(kReason);
    dialog.show();
    auto* reason = dialog.findChild<QLabel*>("ownerPasswordReason");
    auto* field = dialog.findChild<QLineEdit*>("ownerPasswordField");
    auto* buttons = dialog.findChild<QDialogButtonBox*>("ownerPasswordButtons");
    ASSERT_TRUE(reason && field && buttons);
    EXPECT_EQ(reason->text(), kReason);
    EXPECT_EQ(reason->textFormat(), Qt::PlainText) << "the title is not read as markup";
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(buttons->button(QDialogButtonBox::Ok)->isEnabled()) << "nothing to check yet";

    QTest::keyClicks(field, "pa55 word");
    EXPECT_TRUE(buttons->button(QDialogButtonBox::Ok)->isEnabled());
    // In password mode displayText() gives the mask characters, while text() would give the typed
    // password.
    EXPECT_NE(field->displayText(), QString("pa55 word"));
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.takePassword(), "pa55 word");
    EXPECT_TRUE(field->text().isEmpty()) << "the field keeps no copy";
}

// Answers the next modal password dialog once it is shown (the GUI loop, possibly the
// dialog's own, runs the check): types the text and presses OK, or cancels.
void answerNextDialog(std::optional<QString> typed) {
    // Owned by the application so that the timer outlives this function; its handler deletes it
    // after the answer.
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, typed] {
        auto* dialog = qobject_cast<OwnerPasswordDialog*>(QApplication::activeModalWidget());
        // No dialog is modal yet, so the timer goes on and looks again 5 ms later.
        if (!dialog) return;
        // Stopped before the click, so that one call answers one dialog. Deletion is deferred
        // because the timer is still emitting its signal here.
        timer->stop();
        timer->deleteLater();
        EXPECT_EQ(dialog->findChild<QLabel*>("ownerPasswordReason")->text(), kReason);
        // No text at all means Cancel, which differs from an empty password.
        if (!typed) {
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
            return;
        }
        dialog->findChild<QLineEdit*>("ownerPasswordField")->insert(*typed);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    timer->start();
}

TEST(QtOwnerPasswordPrompt, OwnerCheckThroughTheDialog) {
    auto prompt = std::make_shared<QtOwnerPasswordPrompt>();
    AuthenticationEvaluator evaluator(
        prompt, [](const std::string& user, std::string_view pw) { return user == "ada" && pw == "right"; },
        [] { return std::optional<std::string>("ada"); });
    const std::string reason = kReason.toStdString();

    answerNextDialog(QString("right"));
    EXPECT_TRUE(evaluator.evaluate(AuthenticationPolicy::deviceOwnerAuthentication, reason));
    answerNextDialog(QString("wrong"));
    EXPECT_FALSE(evaluator.evaluate(AuthenticationPolicy::deviceOwnerAuthentication, reason));
    // A cancelled dialog gives the same false as a wrong password.
    answerNextDialog(std::nullopt);
    EXPECT_FALSE(evaluator.evaluate(AuthenticationPolicy::deviceOwnerAuthentication, reason));
}

TEST(QtOwnerPasswordPrompt, AWorkerThreadWaitsForTheDialogOnTheGuiThread) {
    QtOwnerPasswordPrompt prompt;
    std::optional<std::string> answer;
    std::atomic<bool> done = false;
    answerNextDialog(QString::fromUtf8("p\u00E4ss"));
    std::thread worker([&] {
        answer = prompt.askPassword(kReason.toStdString());
        done = true;
    });
    // The GUI thread runs its loop: the worker's request shows the dialog there, which is answered.
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Joining before the loop would leave both threads waiting for each other, since the worker
    // needs this one to show the dialog. After the join, `answer` can be read without a lock.
    worker.join();
    EXPECT_EQ(answer, std::optional<std::string>("p\xC3\xA4ss"));
}

}  // namespace
}  // namespace kelvra
