// The main window from start-up to exit, over real pseudo-terminals.

#include "tests/fixtures/window_rig.h"
#include "ui/lamp.h"
#include "ui/message_box_service.h"
#include "ui/up_down.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QColorSpace>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace qrw;
using namespace qrw::test;

namespace {

// Reads the COM drop-down's items in order, as the operator sees them.
QStringList entries(MainWindow& w)
{
    QStringList out;
    for (int i = 0; i < w.ui().COM_Combo->count(); ++i)
        out << w.ui().COM_Combo->itemText(i);
    return out;
}

// Leaves the address box as the operator would, by moving the focus away.
void leave_address_box(MainWindow& w, const QString& typed)
{
    w.ui().Soft_ADDR_TextBox->setText(typed);
    // The Tab-reason FocusOut goes straight to the box, so its leave handling runs without the
    // window being shown or the focus really moving.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(w.ui().Soft_ADDR_TextBox, &out);
}

// The exit question expected in each language, asked with the Information icon and OK and Cancel.
const Message exit_chinese{QStringLiteral("你确信退出QRW418吗？"), QStringLiteral("警  告"),
                           Icon::Information, Buttons::OkCancel};
const Message exit_english{QStringLiteral("Are you sure to exit QRW418?"), QStringLiteral("Warn"),
                           Icon::Information, Buttons::OkCancel};

// The texts of a message box's buttons as the program's message service
// shows them, left to right in the order of `buttons`.
QStringList standard_button_texts(QWidget& owner, Buttons buttons)
{
    QStringList texts;
    // ask() blocks in the modal box's own event loop. A timer started before it is therefore the
    // only way to read the box and close it from the test.
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The first ticks can come before the box exists or is shown, so they pass without acting.
        if (!box || !box->isVisible())
            return;
        // The timer stops first, so a later tick cannot close some other modal box.
        watch.stop();
        // Buttons are read in a fixed Ok, Retry, Cancel order. Any the box lacks come back null
        // and are skipped, so OkCancel yields two texts and Ok one.
        for (auto b : {QMessageBox::Ok, QMessageBox::Retry, QMessageBox::Cancel})
            if (QAbstractButton* button = box->button(b))
                texts << button->text();
        // Closing the box ends ask()'s loop, so the function can return the texts.
        box->close();
    });
    watch.start();
    // Only the buttons matter here; the text and title are placeholders.
    QMessageBoxService(&owner).ask({QStringLiteral("?"), QStringLiteral("?"), Icon::None, buttons});
    return texts;
}

} // namespace

// Each slot builds a WindowRig with virtual modules at chosen COM numbers and starts MainWindow.
// It then checks the port list, the chosen port, the timers, the language and what the program
// asked the operator. Those questions are read from rig.messages, which also supplies the answers.
class WindowLifecycleTest : public QObject {
    Q_OBJECT
private slots:
    // The window's icon, built into the program, is the installed icon pixel
    // for pixel.
    void the_window_icon_is_the_installed_icon()
    {
        WindowRig rig;
        const QIcon icon = rig.create().windowIcon();
        // The window offers exactly one size, 32 by 32.
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
        QImage installed(QStringLiteral(QRW418_ICON_FILE));
        QVERIFY(!installed.isNull());
        installed.setColorSpace({}); // the file's colour notes; the pixels are compared
        // Both images are converted to ARGB32 so that a different stored pixel format does not
        // fail the comparison.
        QCOMPARE(icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
                 installed.convertToFormat(QImage::Format_ARGB32));
    }

    void start_up_opens_the_last_listed_port_that_opens()
    {
        WindowRig rig;
        rig.use_real_timings(); // the poll's own 500 ms
        rig.add_module(1);
        auto& com3 = rig.add_module(3);
        // COM5 is held by another opener, so its probe fails even though it is listed last.
        rig.add_held_module(5);
        MainWindow& w = rig.start();

        // COM5 is still listed: the list shows the devices present, not only the ones that open.
        QCOMPARE(entries(w), (QStringList{"COM1", "COM3", "COM5"}));
        // COM3 is chosen because it is the last listed port that opens.
        QCOMPARE(w.ui().COM_Combo->currentText(), QStringLiteral("COM3"));
        QCOMPARE(int(w.ports().Com_Port), 3);
        QVERIFY(w.ports().Port_Ready);
        QVERIFY(w.com1().is_open());
        // portName() leaves out the /dev/ prefix, so it is added back before comparing with the
        // module's path.
        QCOMPARE(QStringLiteral("/dev/") + w.com1().serial_port().portName(), com3.device_path());
        // The probes of COM1 and COM3, the start-up's open of COM3, then once
        // more by the selection handling.
        QCOMPARE(w.com1().open_count(), 4);
        // 9600 baud, two stop bits, no parity, eight data bits.
        QCOMPARE(w.com1().serial_port().baudRate(), 9600);
        QCOMPARE(w.com1().serial_port().stopBits(), QSerialPort::TwoStop);
        QCOMPARE(w.com1().serial_port().parity(), QSerialPort::NoParity);
        QCOMPARE(w.com1().serial_port().dataBits(), QSerialPort::Data8);
        QVERIFY(w.Sample_Timer.isActive());
        QCOMPARE(w.Sample_Timer.interval(), 500);
        QVERIFY(w.PCTime_Timer.isActive());
        QCOMPARE(w.PCTime_Timer.interval(), 1000);
        QVERIFY(rig.messages.empty()); // COM5 failed silently, no read-back
        QCOMPARE(w.Cfg_Data[0], 1);
        QCOMPARE(w.Cfg_Data[1], 0);
        // The first thing COM3's module hears is the poll, not a read-back.
        QTRY_VERIFY(com3.received_count() >= 1);
        // This frame is the poll; the read-back's frame, checked in a later slot, differs from it.
        QCOMPARE(hex_frames(com3).first(), QStringLiteral("01 03 00 00 00 15 84 05"));
    }

    void start_up_without_an_open_port_data()
    {
        // Each row gives the modules to add free, the ones to add held, the list expected, and the
        // Com_Port expected.
        QTest::addColumn<QList<int>>("free");
        QTest::addColumn<QList<int>>("held");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<int>("com_port");
        // With nothing listed, Com_Port ends at 16. When COM2 and COM7 both fail, it ends at 2,
        // the first listed.
        QTest::newRow("no ports at all") << QList<int>{} << QList<int>{} << QStringList{} << 16;
        QTest::newRow("no listed port opens")
            << QList<int>{} << QList<int>{2, 7} << QStringList{"COM2", "COM7"} << 2;
    }
    void start_up_without_an_open_port()
    {
        QFETCH(QList<int>, free);
        QFETCH(QList<int>, held);
        QFETCH(QStringList, listed);
        QFETCH(int, com_port);
        WindowRig rig;
        for (int n : free)
            rig.add_module(n);
        for (int n : held)
            rig.add_held_module(n);
        MainWindow& w = rig.start();

        QCOMPARE(entries(w), listed);
        // Index -1 means no entry is chosen.
        QCOMPARE(w.ui().COM_Combo->currentIndex(), -1);
        QCOMPARE(int(w.ports().Com_Port), com_port);
        QVERIFY(!w.ports().Port_Ready);
        QVERIFY(!w.com1().is_open());
        QVERIFY(!w.Sample_Timer.isActive());
        QVERIFY(!w.PCTime_Timer.isActive());
        QVERIFY(rig.messages.empty());
        // The labels hold the rig's date and time even though PCTime_Timer never started, so
        // start-up fills them once by itself.
        QCOMPARE(w.ui().PCDate_Label->text(), QStringLiteral("2002-09-11"));
        QCOMPARE(w.ui().PCTime_Label->text(), QStringLiteral("09:15:25"));
    }

    void all_sixteen_ports_usable_opens_com16()
    {
        WindowRig rig;
        for (int n = 1; n <= 16; ++n)
            rig.add_module(n);
        MainWindow& w = rig.start();
        QStringList all;
        for (int n = 1; n <= 16; ++n)
            all << QStringLiteral("COM%1").arg(n);
        QCOMPARE(entries(w), all);
        // COM16 is chosen: with every port usable, the last listed one wins.
        QCOMPARE(w.ui().COM_Combo->currentText(), QStringLiteral("COM16"));
        QCOMPARE(int(w.ports().Com_Port), 16);
    }

    void a_choice_whose_port_fails_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<Message>("message");
        // The Chinese message names the port, Com12, and ends in blanks; the English one names no
        // port.
        QTest::newRow("Chinese") << false
                                 << Message{QStringLiteral("Com12打开错误！       "),
                                            QStringLiteral("错误"), Icon::Warning, Buttons::Ok};
        QTest::newRow("English") << true
                                 << Message{QStringLiteral("The COM can't open!"),
                                            QStringLiteral("Error"), Icon::Warning, Buttons::Ok};
    }
    void a_choice_whose_port_fails()
    {
        QFETCH(bool, english);
        QFETCH(Message, message);
        WindowRig rig;
        rig.add_module(3);
        // COM12 is held, so choosing it fails.
        rig.add_held_module(12);
        MainWindow& w = rig.start();
        QCOMPARE(w.ui().COM_Combo->currentText(), QStringLiteral("COM3"));
        if (english) {
            choose_english(w);
            QCOMPARE(w.Language, QStringLiteral("English"));
        }

        QVERIFY(choose_port(w, 12));
        QCOMPARE(rig.messages.messages(), QList<Message>{message});
        // Com_Port takes the chosen number even though the open failed.
        QCOMPARE(int(w.ports().Com_Port), 12);
        QVERIFY(!w.com1().is_open()); // the port that was open before is closed too
        // Both timers stop along with the port.
        QVERIFY(!w.Sample_Timer.isActive());
        QVERIFY(!w.PCTime_Timer.isActive());
    }

    void choosing_the_open_port_reopens_it()
    {
        WindowRig rig;
        rig.add_module(3);
        MainWindow& w = rig.start();
        const int opens = w.com1().open_count();
        // Choosing the port that is already open opens it once more instead of skipping it.
        QVERIFY(choose_port(w, 3));
        QCOMPARE(w.com1().open_count(), opens + 1);
        QVERIFY(w.Sample_Timer.isActive());
        QVERIFY(rig.messages.empty());
    }

    void open_selected_with_nothing_selected_fails_and_closes()
    {
        WindowRig rig;
        rig.add_module(3);
        MainWindow& w = rig.start();
        // The poll is stopped so that no timer tick touches the port while the check runs.
        w.Sample_Timer.stop();
        QVERIFY(w.com1().is_open());
        w.ui().COM_Combo->setCurrentIndex(-1);
        QVERIFY(!w.ports().Open_Selected_Com());
        // With no entry chosen, Com_Port falls to 0, and the Chinese message names Com0.
        QCOMPARE(int(w.ports().Com_Port), 0);
        QVERIFY(!w.com1().is_open());
        QCOMPARE(rig.messages.texts(), QStringList{QStringLiteral("Com0打开错误！       ")});
    }

    void ensure_open_keeps_an_open_port_as_it_is()
    {
        WindowRig rig;
        rig.add_module(3);
        rig.add_module(4);
        MainWindow& w = rig.start();
        w.Sample_Timer.stop();
        const QString device = w.com1().serial_port().portName();
        const int opens = w.com1().open_count();
        w.ports().Com_Port = 4;
        // With a port open, Ensure_Com_Open returns true and opens nothing: the open count and the
        // device name stay the same.
        QVERIFY(w.ports().Ensure_Com_Open());
        QCOMPARE(w.com1().open_count(), opens);
        QCOMPARE(w.com1().serial_port().portName(), device);
    }

    void a_later_choice_runs_the_read_back_once_and_never_for_com1()
    {
        WindowRig rig;
        rig.add_held_module(1);
        auto& com3 = rig.add_module(3);
        auto& com4 = rig.add_module(4);
        // COM3 and COM4 are held at start-up and freed afterwards.
        QSerialPort hold3(com3.device_path()), hold4(com4.device_path());
        QVERIFY(hold3.open(QIODevice::ReadWrite));
        QVERIFY(hold4.open(QIODevice::ReadWrite));
        MainWindow& w = rig.start();
        QVERIFY(!w.ports().Port_Ready);
        hold3.close();
        hold4.close();
        rig.holders.clear(); // COM1 is free now too

        // Choosing COM1 opens it with no read-back and no message, and Port_Ready stays false.
        QVERIFY(choose_port(w, 1));
        QVERIFY(rig.messages.empty());
        QVERIFY(!w.ports().Port_Ready);

        // OK is queued as the answer to the read-back's completion message.
        rig.messages.answer(Answer::Ok);
        QVERIFY(choose_port(w, 3));
        QVERIFY(w.ports().Port_Ready);
        QCOMPARE(rig.messages.count(), 1); // the read-back's completion message
        QCOMPARE(rig.messages.last().title, QStringLiteral("完成"));
        // The read-back sends its frame twice, and these are the first two frames COM3 receives.
        QCOMPARE(hex_frames(com3).mid(0, 2),
                 (QStringList{"01 03 00 15 00 14 54 01", "01 03 00 15 00 14 54 01"}));
        QVERIFY(w.Sample_Timer.isActive());
        // After the read-back the poll runs and the window takes input again.
        QVERIFY(w.isEnabled());

        QVERIFY(choose_port(w, 4));
        // A second choice runs no read-back, so the count stays at one.
        QCOMPARE(rig.messages.count(), 1); // not again
    }

    void languages_switch_both_ways()
    {
        WindowRig rig;
        MainWindow& w = rig.start();
        auto& c = w.controls();
        QCOMPARE(w.Language, QStringLiteral("Chinese"));
        QCOMPARE(c.Frame2(80)->title(), QStringLiteral("输入电位器"));
        QCOMPARE(c.Label66(9)->text(), QStringLiteral("COM 端口")); // the colon is gone
        QCOMPARE(c.Option1(0)->text(), QStringLiteral("中文"));

        c.Option1(1)->click();
        QCOMPARE(w.Language, QStringLiteral("English"));
        QCOMPARE(c.Frame2(80)->title(), QStringLiteral("Input Potentiometer"));
        QCOMPARE(c.Cmd_Set(0)->text(), QStringLiteral("Set"));
        // In English, the first radio button reads Chinese.
        QCOMPARE(c.Option1(0)->text(), QStringLiteral("Chinese"));

        c.Option1(0)->click();
        QCOMPARE(w.Language, QStringLiteral("Chinese"));
        QCOMPARE(c.Frame2(80)->title(), QStringLiteral("输入电位器"));
        QCOMPARE(c.Cmd_Set(0)->text(), QStringLiteral("设置"));
        QCOMPARE(c.Option1(0)->text(), QStringLiteral("Chinese")); // kept
        // The Arial font survives the round trip; it is checked on a frame, a value label and a
        // radio button.
        for (QWidget* widget :
             {static_cast<QWidget*>(c.Frame2(0)), static_cast<QWidget*>(c.Mains_ULN_label(16)),
              static_cast<QWidget*>(c.Option1(1))})
            QCOMPARE(widget->font().family(), QStringLiteral("Arial"));
    }

    // Every way of selecting a language button switches the language, also
    // those that raise no click (an assistive tool's toggle, code).
    void every_way_of_selecting_a_language_switches_it_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("to_english");
        // Four ways, each in both directions, give eight rows.
        for (const char* way : {"mouse", "arrow key", "toggle action", "setChecked"}) {
            QTest::addRow("%s to English", way) << QString::fromLatin1(way) << true;
            QTest::addRow("%s to Chinese", way) << QString::fromLatin1(way) << false;
        }
    }
    void every_way_of_selecting_a_language_switches_it()
    {
        QFETCH(QString, way);
        QFETCH(bool, to_english);
        WindowRig rig;
        MainWindow& w = rig.start();
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto& c = w.controls();
        // The window starts in Chinese, so a switch to Chinese first needs English, set by a
        // click.
        if (!to_english)
            c.Option1(1)->click();
        QRadioButton* from = c.Option1(to_english ? 0 : 1);
        QRadioButton* to = c.Option1(to_english ? 1 : 0);
        QVERIFY(from->isChecked());

        if (way == u"mouse") {
            QTest::mouseClick(to, Qt::LeftButton);
        } else if (way == u"arrow key") {
            from->setFocus();
            // The arrow key moves the check to the neighbouring radio button, which raises no
            // click of its own.
            QTest::keyClick(from, to_english ? Qt::Key_Right : Qt::Key_Left);
        } else if (way == u"toggle action") {
            QAccessibleInterface* button = QAccessible::queryAccessibleInterface(to);
            QVERIFY(button && button->actionInterface());
            // The accessibility toggle checks the button without a click.
            button->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        } else {
            // setChecked in code raises toggled but not clicked.
            to->setChecked(true);
        }
        QVERIFY(to->isChecked());
        QCOMPARE(w.Language, to_english ? QStringLiteral("English") : QStringLiteral("Chinese"));
        QCOMPARE(c.Frame2(80)->title(),
                 to_english ? QStringLiteral("Input Potentiometer") : QStringLiteral("输入电位器"));
        QCOMPARE(c.Cmd_Set(0)->text(), to_english ? QStringLiteral("Set") : QStringLiteral("设置"));
    }

    // A box is left, and its text normalised, only when the focus moves to
    // another control of the window: not while its context menu is open, nor
    // while another window is active.
    void boxes_keep_their_text_until_left_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("away");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("left");
        // Each row gives the box's objectName, how it is left for a while, the text typed, and the
        // text expected once Tab leaves it. For example, 600 in the calibration box becomes 220,
        // and 0 in the address box becomes 1.
        QTest::newRow("calibration, context menu") << "Txt_Update_0"
                                                   << "menu"
                                                   << "24.5/"
                                                   << "24.5";
        QTest::newRow("calibration, other window") << "Txt_Update_0"
                                                   << "window"
                                                   << "600"
                                                   << "220";
        QTest::newRow("address, context menu") << "Soft_ADDR_TextBox"
                                               << "menu"
                                               << "0"
                                               << "1";
        QTest::newRow("address, other window") << "Soft_ADDR_TextBox"
                                               << "window"
                                               << "300"
                                               << "254";
    }
    void boxes_keep_their_text_until_left()
    {
        QFETCH(QString, box);
        QFETCH(QString, away);
        QFETCH(QString, typed);
        QFETCH(QString, left);
        WindowRig rig;
        MainWindow& w = rig.start();
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* edit = w.findChild<QLineEdit*>(box);
        QVERIFY(edit);
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        edit->setText(typed);

        if (away == u"menu") {
            // A keyboard context menu takes the focus into a popup. The text must not be
            // normalised while that popup is open.
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, edit->rect().center(),
                                   edit->mapToGlobal(edit->rect().center()));
            QCoreApplication::sendEvent(edit, &menu);
            QTRY_VERIFY(QApplication::activePopupWidget());
            QCOMPARE(edit->text(), typed);
            QApplication::activePopupWidget()->close();
        } else {
            // A second top-level window takes the activation. The box keeps its typed text until
            // the main window is active again.
            QWidget other;
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
            QCOMPARE(edit->text(), typed);
            w.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w));
        }
        QTRY_VERIFY(edit->hasFocus());
        QCOMPARE(edit->text(), typed);

        // Only the Tab, which moves the focus to another control of the window, applies the box's
        // rule.
        QTest::keyClick(edit, Qt::Key_Tab);
        QTRY_VERIFY(!edit->hasFocus());
        QCOMPARE(edit->text(), left);
    }

    // While the window is Chinese, so are the standard buttons of the message
    // boxes; English brings the toolkit's English texts back.
    void standard_buttons_follow_the_language()
    {
        WindowRig rig;
        MainWindow& w = rig.start();
        const QStringList chinese_retry{QStringLiteral("重试"), QStringLiteral("取消")};
        const QStringList chinese_ok{QStringLiteral("确定"), QStringLiteral("取消")};
        // In Chinese, both the Retry/Cancel and the OK/Cancel boxes show Chinese texts.
        QCOMPARE(standard_button_texts(w, Buttons::RetryCancel), chinese_retry);
        QCOMPARE(standard_button_texts(w, Buttons::OkCancel), chinese_ok);

        choose_english(w);
        QCOMPARE(standard_button_texts(w, Buttons::RetryCancel),
                 (QStringList{QStringLiteral("Retry"), QStringLiteral("Cancel")}));
        // With Ok alone, only one text comes back.
        QCOMPARE(standard_button_texts(w, Buttons::Ok), QStringList{QStringLiteral("OK")});

        // The click back to Chinese makes the standard buttons Chinese again.
        w.controls().Option1(0)->click();
        QCOMPARE(standard_button_texts(w, Buttons::OkCancel), chinese_ok);
        // The captions of the window's own tables are not the toolkit's.
        QCOMPARE(w.controls().Cmd_Set(0)->text(), QStringLiteral("设置"));
        QCOMPARE(w.controls().Option1(1)->text(), QStringLiteral("English"));
    }

    // Assistive tools read a name for every control without a caption, in
    // the window's language, and the state of each lamp and indicator.
    void assistive_tools_read_names_and_states_data()
    {
        // Each row gives a control's objectName and its accessible name in Chinese and in English.
        // The names up and down stand for the arrow buttons of the UpDown.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        // The module reports UP on and every other input off; a request is out.
        QTest::newRow("UP") << "OUT1_LED"
                            << "UP：开"
                            << "UP: on";
        QTest::newRow("DOWN") << "OUT2_LED"
                              << "DOWN：关"
                              << "DOWN: off";
        QTest::newRow("PRESET") << "OUT3_LED"
                                << "PRESET：关"
                                << "PRESET: off";
        QTest::newRow("VIN EN") << "OUT4_LED"
                                << "VIN EN：关"
                                << "VIN EN: off";
        QTest::newRow("send lamp") << "TXD_Lamp"
                                   << "发送灯：开"
                                   << "Send lamp: on";
        QTest::newRow("receive lamp") << "RXD_Lamp"
                                      << "接收灯：关"
                                      << "Receive lamp: off";
        QTest::newRow("address box") << "Soft_ADDR_TextBox"
                                     << "模块地址"
                                     << "Module address";
        QTest::newRow("up-down") << "Soft_ADDR_UpDown"
                                 << "模块地址增减"
                                 << "Module address up-down";
        QTest::newRow("up arrow") << "up"
                                  << "地址加一"
                                  << "Address up";
        QTest::newRow("down arrow") << "down"
                                    << "地址减一"
                                    << "Address down";
    }
    void assistive_tools_read_names_and_states()
    {
        QFETCH(QString, control);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        WindowRig rig;
        // The test expects 0x10 in register 20 to light OUT1_LED, the UP lamp, as the check below
        // confirms.
        rig.add_module(1).set_register(20, 0x10);
        MainWindow& w = rig.start();
        w.Sample_Timer.stop();
        // With the timer stopped, one poll run by hand fixes every lamp's state before the names
        // are read.
        w.poll().Sample_Timer_Timer();
        QVERIFY(w.ui().OUT1_LED->lit());
        // The send lamp is set green, so its name reads on.
        w.set_txd_lamp(LampColour::Green);

        UpDown* up_down = w.ui().Soft_ADDR_UpDown;
        QWidget* widget = w.findChild<QWidget*>(control);
        if (control == u"up")
            widget = up_down->up_button();
        else if (control == u"down")
            widget = up_down->down_button();
        QVERIFY(widget);
        const auto name = [widget] {
            return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
        };
        QCOMPARE(name(), chinese);
        choose_english(w);
        QCOMPARE(name(), english);
    }

    // The state follows every change, and so does what a screen reader reads.
    void indicator_names_follow_the_inputs()
    {
        WindowRig rig;
        auto& vm = rig.add_module(1);
        MainWindow& w = rig.start();
        w.Sample_Timer.stop();
        choose_english(w);
        const auto name = [&w] {
            return QAccessible::queryAccessibleInterface(w.ui().OUT2_LED)->text(QAccessible::Name);
        };
        // 0x08 in register 20 turns DOWN on and 0x00 turns it off, with one poll run by hand after
        // each change.
        for (const auto& [reg20, expected] : {std::pair{0x08, "DOWN: on"}, {0x00, "DOWN: off"}}) {
            vm.set_register(20, std::uint16_t(reg20));
            w.poll().Sample_Timer_Timer();
            QCOMPARE(name(), QString::fromLatin1(expected));
        }
    }

    // The hidden buttons cannot be pressed from outside: an assistive tool's
    // press reaches none of their handlers.
    void hidden_buttons_take_no_press_data()
    {
        QTest::addColumn<QString>("button");
        // Five buttons: the three hidden commands and two of the Set buttons, Cmd_Set_1 and
        // Cmd_Set_2.
        for (const char* name :
             {"Read_Command", "Write_Command", "Exit_Command", "Cmd_Set_1", "Cmd_Set_2"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void hidden_buttons_take_no_press()
    {
        QFETCH(QString, button);
        WindowRig rig;
        rig.add_module(1);
        MainWindow& w = rig.start();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* pushed = w.findChild<QPushButton*>(button);
        QVERIFY(pushed && pushed->isHidden());
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(pushed);
        QVERIFY(face && face->actionInterface());
        // An empty action list means the button offers assistive tools nothing to press.
        QCOMPARE(face->actionInterface()->actionNames(), QStringList{});

        QSignalSpy clicked(pushed, &QAbstractButton::clicked);
        face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(!clicked.wait(400)); // a press would click within about 100 ms
        QVERIFY(rig.messages.empty());
        // The press reached none of the handlers: no message, no calibration started, and no exit.
        QVERIFY(calibration_idle(w));
        QVERIFY(w.isVisible());
    }

    void exit_question_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<Message>("question");
        QTest::newRow("Chinese") << false << exit_chinese;
        QTest::newRow("English") << true << exit_english;
    }
    void exit_question()
    {
        QFETCH(bool, english);
        QFETCH(Message, question);
        WindowRig rig;
        rig.add_module(2);
        MainWindow& w = rig.start();
        w.show();
        if (english)
            choose_english(w);

        // Cancel: everything goes on as before.
        rig.messages.answer(Answer::Cancel);
        // The handler is called directly, as the hidden Exit button cannot be pressed.
        w.Exit_Command_Click();
        QCOMPARE(rig.messages.messages(), QList<Message>{question});
        QVERIFY(w.isVisible());
        QVERIFY(w.com1().is_open());
        QVERIFY(w.Sample_Timer.isActive());
        QVERIFY(w.PCTime_Timer.isActive());
        QCOMPARE(rig.program_ends, 0);

        // OK ends the program.
        rig.messages.answer(Answer::Ok);
        // close() asks the same question again, which makes two messages. An OK answer counts one
        // program end in the rig.
        QVERIFY(w.close());
        QCOMPARE(rig.messages.count(), 2);
        QCOMPARE(rig.program_ends, 1);
    }

    void clock_shows_date_and_time()
    {
        WindowRig rig;
        MainWindow& w = rig.start();
        // The clock source is swapped and the timer's handler is called by hand, so the test does
        // not wait a second.
        w.set_clock_source([] { return QDateTime(QDate(2027, 2, 3), QTime(23, 5, 9)); });
        w.PCTime_Timer_Timer();
        QCOMPARE(w.ui().PCDate_Label->text(), QStringLiteral("2027-02-03"));
        QCOMPARE(w.ui().PCTime_Label->text(), QStringLiteral("23:05:09"));
        w.set_clock_source([] { return QDateTime(QDate(2027, 11, 30), QTime(9, 15, 25)); });
        w.PCTime_Timer_Timer();
        // Hours, minutes and seconds are zero-padded to two digits, so 9:15:25 shows as 09:15:25.
        QCOMPARE(w.ui().PCTime_Label->text(), QStringLiteral("09:15:25"));
    }

    // The rule itself is the pure address table's; these rows show that
    // leaving the box applies it: the fallback, the clamp, and a text that
    // stays while the up-down rounds.
    void address_box_on_leaving_data()
    {
        // Each row gives the text typed, the text expected after leaving the box, and the UpDown's
        // expected value.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("up_down");
        QTest::newRow("letters") << "abc"
                                 << "1" << 1;
        QTest::newRow("300") << "300"
                             << "254" << 254;
        // 12.6 stays in the box while the up-down rounds it to 13.
        QTest::newRow("fraction stays") << "12.6"
                                        << "12.6" << 13;
    }
    void address_box_on_leaving()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, up_down);
        WindowRig rig;
        MainWindow& w = rig.start();
        leave_address_box(w, typed);
        QCOMPARE(w.ui().Soft_ADDR_TextBox->text(), shown);
        QCOMPARE(w.ui().Soft_ADDR_UpDown->value(), up_down);
    }

    void up_down_writes_every_address_into_the_box()
    {
        WindowRig rig;
        MainWindow& w = rig.start();
        UpDown* up_down = w.ui().Soft_ADDR_UpDown;
        // One step up from the start value shows 2 in the box.
        up_down->stepUp();
        QCOMPARE(w.ui().Soft_ADDR_TextBox->text(), QStringLiteral("2"));
        // Leaving the box with 253 moves the up-down to 253 as well, so the next step reaches 254.
        leave_address_box(w, QStringLiteral("253"));
        up_down->stepUp();
        QCOMPARE(up_down->value(), 254);
        QCOMPARE(w.ui().Soft_ADDR_TextBox->text(), QStringLiteral("254"));
        up_down->stepUp(); // the range ends at 254
        QCOMPARE(up_down->value(), 254);
        // A step down from the top of the range writes 253 back into the box.
        up_down->stepDown();
        QCOMPARE(w.ui().Soft_ADDR_TextBox->text(), QStringLiteral("253"));
    }
};

// Widgets need a full QApplication, which QTEST_MAIN creates.
QTEST_MAIN(WindowLifecycleTest)
#include "tst_window_lifecycle.moc"
