// The transfer progress dialog, and the two message services: the program's
// message boxes and the scripted one that the tests use.

#include "tests/fixtures/scripted_messages.h"
#include "ui/deliver_dialog.h"
#include "ui/message_box_service.h"
#include "ui_deliver_dialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

using namespace qrw;
using qrw::test::ScriptedMessages;

namespace {

// Runs `act` on the message box as soon as it is up, from inside its modal
// loop.
void when_box_shows(std::function<void(QMessageBox*)> act)
{
    // The timer has no parent and deletes itself only after it finds a box, so it must be set up
    // before the call that opens the box; that call blocks in the box's own event loop, and only a
    // timer tick can run code from inside that loop.
    auto* timer = new QTimer;
    timer->setInterval(5);
    // The lambda captures the timer pointer and `act` by value, so the action outlives this
    // function's frame and stays alive until the box appears.
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A tick that finds no modal widget, a modal widget that is not a QMessageBox, or a box
        // not yet visible returns and waits 5 ms for the next tick.
        if (!box || !box->isVisible())
            return;
        // The timer stops before `act` runs, because `act` may process events (key clicks, button
        // clicks); stopping first means the action runs only once.
        timer->stop();
        timer->deleteLater();
        act(box);
    });
    timer->start();
}

// Holds what the box showed, copied inside its modal loop, so the test can compare it after `ask`
// returns and the box is gone.
struct Shown {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
};

} // namespace

class TestUiDialogs : public QObject {
    Q_OBJECT

private slots:
    // --- DeliverDialog ---------------------------------------------------------

    void deliver_dialog_at_creation()
    {
        // The dialog has no owner here; every check reads its state straight after construction,
        // before any showing.
        DeliverDialog dialog;
        Ui::DeliverDialogForm& ui = dialog.ui();
        QCOMPARE(dialog.objectName(), QStringLiteral("DeliverDialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("File transfer progress"));
        QCOMPARE(ui.Label3->text(), QStringLiteral("Write progress"));
        QCOMPARE(ui.Label2->text(), QStringLiteral("Have already completed"));
        QCOMPARE(ui.CancelButton->text(), QStringLiteral("Cancel"));
        QCOMPARE(ui.Label1->text(), QStringLiteral("0%"));
        // `DeliverCancel` is a public flag that tells the transfer whether the operator cancelled;
        // it starts false.
        QVERIFY(!dialog.DeliverCancel);

        // The flags give a title bar without close, minimise or maximise buttons, so the operator
        // can leave only through Cancel, Enter or Escape.
        QCOMPARE(dialog.size(), QSize(401, 143));
        const Qt::WindowFlags flags = dialog.windowFlags();
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!dialog.isModal());

        QCOMPARE(ui.Deliver_ProgressBar->geometry(), QRect(26, 42, 349, 15));
        QCOMPARE(ui.Deliver_ProgressBar->minimum(), 0);
        QCOMPARE(ui.Deliver_ProgressBar->maximum(), 100);
        QCOMPARE(ui.Label1->geometry(), QRect(250, 66, 39, 19));
        QCOMPARE(ui.CancelButton->geometry(), QRect(158, 100, 81, 25));
        QVERIFY(ui.CancelButton->isDefault());

        // `DeliverProgress()` returns a hidden scroll bar that acts as a 0 to 100 counter;
        // deliver_counter shows how setting its value moves the bar and the percentage label.
        QScrollBar* counter = dialog.DeliverProgress();
        QVERIFY(counter->isHidden());
        QCOMPARE(counter->minimum(), 0);
        QCOMPARE(counter->maximum(), 100);
        QCOMPARE(counter->value(), 0);

        // The percentage label is green, bold Arial 12 and centred; the two caption labels are
        // checked after polishing so that any font applied at polish time is in effect.
        QCOMPARE(ui.Label1->palette().color(QPalette::WindowText), QColor(0, 128, 0));
        QCOMPARE(ui.Label1->font().family(), QStringLiteral("Arial"));
        QCOMPARE(ui.Label1->font().pointSizeF(), 12.0);
        QVERIFY(ui.Label1->font().bold());
        QCOMPARE(ui.Label1->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QCOMPARE(ui.Label2->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        for (QLabel* label : {ui.Label2, ui.Label3}) {
            label->ensurePolished();
            QCOMPARE(label->font().family(), QStringLiteral("Arial"));
            QCOMPARE(label->font().pointSizeF(), 10.5);
        }
    }

    // Every showing loads the Chinese texts, whatever they were before.
    void deliver_dialog_shows_chinese_on_every_showing()
    {
        // The texts are put back to English after each showing, so the second pass proves that
        // `show_modeless` loads the Chinese texts again rather than keeping them from the first
        // pass.
        QWidget owner;
        DeliverDialog dialog(&owner);
        for (int showing = 0; showing < 2; ++showing) {
            dialog.show_modeless();
            QVERIFY(dialog.isVisible());
            QCOMPARE(dialog.windowTitle(), QStringLiteral("文件传送进程"));
            QCOMPARE(dialog.ui().Label3->text(), QStringLiteral("写入进程"));
            QCOMPARE(dialog.ui().Label2->text(), QStringLiteral("已经完成"));
            QCOMPARE(dialog.ui().CancelButton->text(), QStringLiteral("取消"));
            dialog.close();
            dialog.setWindowTitle(QStringLiteral("File transfer progress"));
            dialog.ui().Label3->setText(QStringLiteral("Write progress"));
        }
    }

    // The counter drives the bar and the percentage; 100 completes and
    // closes; after a cancel every value falls back to 0.
    void deliver_counter_data()
    {
        // `cancelled` is set before the values are applied in order; the last four columns hold
        // the expected bar value, label text, counter value and visibility.
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<int>("bar");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<int>("counter");
        QTest::addColumn<bool>("open");
        // The rows "1", "37" and "99" pass straight through. With "37 then 0" the dialog stays
        // open at 0. With "37, 100" the 100 closes the dialog and everything reads 0. With the
        // cancel flag set, 50 falls back to 0.
        QTest::newRow("37") << false << QList<int>{37} << 37 << "37%" << 37 << true;
        QTest::newRow("1") << false << QList<int>{1} << 1 << "1%" << 1 << true;
        QTest::newRow("99") << false << QList<int>{99} << 99 << "99%" << 99 << true;
        QTest::newRow("37 then 0") << false << QList<int>{37, 0} << 0 << "0%" << 0 << true;
        QTest::newRow("100 completes") << false << QList<int>{37, 100} << 0 << "0%" << 0 << false;
        QTest::newRow("cancelled, 50") << true << QList<int>{50} << 0 << "0%" << 0 << true;
    }
    void deliver_counter()
    {
        QFETCH(bool, cancelled);
        QFETCH(QList<int>, values);
        QFETCH(int, bar);
        QFETCH(QString, percent);
        QFETCH(int, counter);
        QFETCH(bool, open);
        DeliverDialog dialog;
        dialog.show_modeless();
        dialog.DeliverCancel = cancelled;
        for (int v : values)
            dialog.DeliverProgress()->setValue(v);
        QCOMPARE(dialog.ui().Deliver_ProgressBar->value(), bar);
        QCOMPARE(dialog.ui().Label1->text(), percent);
        QCOMPARE(dialog.DeliverProgress()->value(), counter);
        QCOMPARE(dialog.isVisible(), open);
        // Moving the counter never changes the cancel flag in any of these rows.
        QCOMPARE(dialog.DeliverCancel, cancelled);
    }

    // However the operator cancels, the transfer learns it, the bar goes
    // back to 0 and the dialog closes; the owner stays disabled: only the
    // owner enables itself again.
    void deliver_cancel_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel button") << "click";
        QTest::newRow("Enter") << "enter";
        QTest::newRow("Escape") << "escape";
    }
    void deliver_cancel()
    {
        QFETCH(QString, how);
        QWidget owner;
        owner.show();
        DeliverDialog dialog(&owner);
        dialog.show_modeless();
        // Waiting for exposure makes sure the mouse and key events below reach a mapped window.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The owner is disabled the way a transfer would disable it; the last check shows that the
        // dialog does not enable it again.
        owner.setEnabled(false);
        dialog.DeliverCancel = false;
        dialog.DeliverProgress()->setValue(37);

        // Enter works like a click because the Cancel button is the default, as
        // deliver_dialog_at_creation checks.
        if (how == "click")
            QTest::mouseClick(dialog.ui().CancelButton, Qt::LeftButton);
        else if (how == "enter")
            QTest::keyClick(&dialog, Qt::Key_Return);
        else
            QTest::keyClick(&dialog, Qt::Key_Escape);

        // Each of the three ways sets the flag, zeroes the counter, the bar and the label, and
        // hides the dialog.
        QVERIFY(dialog.DeliverCancel);
        QCOMPARE(dialog.DeliverProgress()->value(), 0);
        QCOMPARE(dialog.ui().Deliver_ProgressBar->value(), 0);
        QCOMPARE(dialog.ui().Label1->text(), QStringLiteral("0%"));
        QVERIFY(!dialog.isVisible());
        QVERIFY(!owner.isEnabled());
    }

    // Closing from code (the owner's own close, or completion) is no cancel.
    void deliver_close_from_code_is_no_cancel()
    {
        DeliverDialog dialog;
        dialog.show_modeless();
        dialog.DeliverProgress()->setValue(37);
        dialog.close();
        QVERIFY(!dialog.isVisible());
        QVERIFY(!dialog.DeliverCancel);
        // The counter keeps 37: a close from code resets nothing, unlike a cancel.
        QCOMPARE(dialog.DeliverProgress()->value(), 37);
    }

    // --- message services ---------------------------------------------------------

    void message_box_shows_exactly_the_message_data()
    {
        // `press` names the action taken inside the box; `icon` and `buttons` are the QMessageBox
        // values that the service's own Icon and Buttons must become.
        QTest::addColumn<Message>("message");
        QTest::addColumn<QString>("press"); // a button's text, "close" or "escape"
        QTest::addColumn<QMessageBox::Icon>("icon");
        QTest::addColumn<QMessageBox::StandardButtons>("buttons");
        QTest::addColumn<Answer>("answer");
        using B = QMessageBox;
        const Message exit_question{QStringLiteral("你确信退出QRW418吗？"),
                                    QStringLiteral("警  告"), Icon::Information, Buttons::OkCancel};
        const Message retry{QStringLiteral("Module has no response! "), QStringLiteral("Error"),
                            Icon::Warning, Buttons::RetryCancel};
        const Message failure{QStringLiteral("COM口打开错误！       "), QStringLiteral("错误"),
                              Icon::Warning, Buttons::Ok};
        const Message plain{QStringLiteral("  first"), QStringLiteral("警告"), Icon::None,
                            Buttons::OkCancel};
        const auto ok_cancel = B::StandardButtons(B::Ok | B::Cancel);
        const auto retry_cancel = B::StandardButtons(B::Retry | B::Cancel);
        QTest::newRow("OkCancel, Ok")
            << exit_question << "ok" << B::Information << ok_cancel << Answer::Ok;
        QTest::newRow("OkCancel, Cancel")
            << exit_question << "cancel" << B::Information << ok_cancel << Answer::Cancel;
        // Closing or Escape on an OkCancel or RetryCancel box answers Cancel; on an Ok-only box,
        // closing answers Ok (the last row).
        QTest::newRow("OkCancel, closed")
            << exit_question << "close" << B::Information << ok_cancel << Answer::Cancel;
        QTest::newRow("OkCancel, Escape")
            << exit_question << "escape" << B::Information << ok_cancel << Answer::Cancel;
        QTest::newRow("no icon") << plain << "ok" << B::NoIcon << ok_cancel << Answer::Ok;
        QTest::newRow("RetryCancel, Retry")
            << retry << "retry" << B::Warning << retry_cancel << Answer::Retry;
        QTest::newRow("RetryCancel, Cancel")
            << retry << "cancel" << B::Warning << retry_cancel << Answer::Cancel;
        QTest::newRow("RetryCancel, closed")
            << retry << "close" << B::Warning << retry_cancel << Answer::Cancel;
        QTest::newRow("Ok, Ok") << failure << "ok" << B::Warning << B::StandardButtons(B::Ok)
                                << Answer::Ok;
        QTest::newRow("Ok, closed")
            << failure << "close" << B::Warning << B::StandardButtons(B::Ok) << Answer::Ok;
    }
    void message_box_shows_exactly_the_message()
    {
        QFETCH(Message, message);
        QFETCH(QString, press);
        QFETCH(QMessageBox::Icon, icon);
        QFETCH(QMessageBox::StandardButtons, buttons);
        QFETCH(Answer, answer);

        Shown shown;
        // The action is registered before `ask` because `ask` blocks in the box's loop; `shown` is
        // captured by reference and filled before `ask` returns.
        when_box_shows([&](QMessageBox* box) {
            shown = {box->text(), box->windowTitle(), box->icon(), box->standardButtons(),
                     box->standardButton(box->defaultButton())};
            if (press == "close")
                box->windowHandle()->close();
            else if (press == "escape")
                QTest::keyClick(box, Qt::Key_Escape);
            else {
                // Any press text other than "ok" or "retry" clicks Cancel.
                const auto which = press == "ok"      ? QMessageBox::Ok
                                   : press == "retry" ? QMessageBox::Retry
                                                      : QMessageBox::Cancel;
                box->button(which)->click();
            }
        });
        QMessageBoxService service;
        QCOMPARE(service.ask(message), answer);
        QCOMPARE(shown.text, message.text);
        QCOMPARE(shown.title, message.title);
        QCOMPARE(shown.icon, icon);
        QCOMPARE(shown.buttons, buttons);
        // The first button is the default.
        QCOMPARE(shown.default_button,
                 buttons.testFlag(QMessageBox::Retry) ? QMessageBox::Retry : QMessageBox::Ok);
    }

    // Carriage returns in a message break its lines on screen; the blanks stay.
    void message_box_breaks_lines_at_carriage_returns()
    {
        const Message confirmation{
            QStringLiteral("  请谨慎操作！\r\r  非专业人员请不要随意设置！\r\r  确信要写入吗？"),
            QStringLiteral("警告"), Icon::None, Buttons::OkCancel};
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        when_box_shows([&](QMessageBox* box) {
            text = box->text();
            format = box->textFormat();
            box->button(QMessageBox::Cancel)->click();
        });
        QMessageBoxService service;
        QCOMPARE(service.ask(confirmation), Answer::Cancel);
        QCOMPARE(text, QStringLiteral(
                           "  请谨慎操作！\n\n  非专业人员请不要随意设置！\n\n  确信要写入吗？"));
        // Plain text format keeps the message from being read as rich text. `message_box_text`
        // turns "\r\n", "\r" and "\n" each into one "\n": "a\r\nb\rc\nd" becomes "a\nb\nc\nd", so
        // a "\r\n" pair gives one break, not two.
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(message_box_text(QStringLiteral("a\r\nb\rc\nd")), QStringLiteral("a\nb\nc\nd"));
    }

    // While a calibration runs the main window is disabled, and the link may
    // still ask Retry or Cancel: the box must take the answer.
    void message_box_over_a_disabled_window_takes_the_answer()
    {
        // The parent window is shown and disabled before the box opens, as it would be during a
        // calibration.
        QWidget window;
        window.show();
        window.setEnabled(false);
        bool enabled = false;
        when_box_shows([&](QMessageBox* box) {
            // This records the box's enabled state from inside its loop, where a box under a
            // disabled parent would otherwise take no clicks.
            enabled = box->isEnabled();
            QTest::mouseClick(box->button(QMessageBox::Retry), Qt::LeftButton);
        });
        QMessageBoxService service(&window);
        QCOMPARE(service.ask({QStringLiteral("Module has no response! "), QStringLiteral("Error"),
                              Icon::Warning, Buttons::RetryCancel}),
                 Answer::Retry);
        QVERIFY(enabled);
        // After `ask`, the window is still disabled: the service does not enable it again.
        QVERIFY(!window.isEnabled());
    }

    // The scripted service answers as the real one does when the box is just
    // closed, unless a test scripted the answer.
    void scripted_messages_record_and_answer()
    {
        // With no script, an Ok-only message answers Ok and the others answer Cancel, the same
        // answers the real box gives when it is closed.
        ScriptedMessages messages;
        const Message ok_only{QStringLiteral("a"), QStringLiteral("t"), Icon::Warning, Buttons::Ok};
        const Message question{QStringLiteral("b"), QStringLiteral("t"), Icon::Information,
                               Buttons::OkCancel};
        const Message retry{QStringLiteral("c"), QStringLiteral("t"), Icon::Warning,
                            Buttons::RetryCancel};
        QCOMPARE(messages.ask(ok_only), Answer::Ok);
        QCOMPARE(messages.ask(question), Answer::Cancel);
        QCOMPARE(messages.ask(retry), Answer::Cancel);

        // Scripted answers are used in order; `pending_answers` counts those left. Here two Retry
        // answers are used up, and the third retry falls back to Cancel.
        messages.answer({Answer::Retry, Answer::Retry});
        QCOMPARE(messages.pending_answers(), 2);
        QCOMPARE(messages.ask(retry), Answer::Retry);
        QCOMPARE(messages.ask(retry), Answer::Retry);
        QCOMPARE(messages.ask(retry), Answer::Cancel);

        int seen_while_up = 0;
        // The `on_ask` callback sees each message before its answer. It counts only `question`,
        // which is asked once after it is set, so the count is 1.
        messages.on_ask([&](const Message& m) { seen_while_up += m == question; });
        messages.answer(Answer::Ok);
        QCOMPARE(messages.ask(question), Answer::Ok);
        QCOMPARE(seen_while_up, 1);

        // Seven asks are recorded in order, scripted ones included: three with default answers,
        // three retries and one question. That gives the texts a, b, c, c, c, c, b.
        QCOMPARE(messages.count(), 7);
        QCOMPARE(messages.messages().first(), ok_only);
        QCOMPARE(messages.last(), question);
        QCOMPARE(messages.texts(), QStringList({"a", "b", "c", "c", "c", "c", "b"}));
    }
};

// QTEST_MAIN creates the application object that the widgets and modal loops need.
QTEST_MAIN(TestUiDialogs)
#include "tst_ui_dialogs.moc"
