// The main window's form: every control under its name, kind and frame; the
// layout in pixels; the look at creation; the control arrays; and both
// languages applied to the real form.

#include "ui/lamp.h"
#include "ui/language.h"
#include "ui/main_window_controls.h"
#include "ui/titled_frame.h"
#include "ui/up_down.h"
#include "ui_main_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QStyle>
#include <QTest>
#include <map>
#include <memory>
#include <tuple>

using namespace qrw;

namespace {

// Blue is the frames' caption colour; dark orange is the colour of the value labels and the module
// version label.
const QColor blue(0, 0, 255);
const QColor dark_orange(192, 64, 0);

// The expected parent's object name ("main" for the form itself) and the class name as the
// meta-object reports it, namespace included, so `inherits` can check custom classes.
struct Kind {
    const char* parent;
    const char* type;
};

// Builds the expected name, parent and class of every named control. `add_array` joins array and
// index, so "Frame2" with 80 gives "Frame2_80". Label2 spans three frames with different indexes,
// so each name still occurs once.
QList<std::pair<QString, Kind>> all_controls()
{
    QList<std::pair<QString, Kind>> out;
    auto add = [&](const char* parent, const char* type, std::initializer_list<const char*> names) {
        for (const char* name : names)
            out.append({QString::fromLatin1(name), {parent, type}});
    };
    auto add_array = [&](const char* parent, const char* type, const char* array,
                         std::initializer_list<int> indexes) {
        for (int index : indexes)
            out.append(
                {QStringLiteral("%1_%2").arg(QLatin1String(array)).arg(index), {parent, type}});
    };
    add_array("main", "QGroupBox", "Frame2", {80, 55, 81, 79, 0, 1});
    add("main", "QFrame", {"Hint_Frame"});
    add("main", "QPushButton", {"Read_Command", "Write_Command", "Exit_Command"});

    add_array("Frame2_80", "QLabel", "Label2", {113, 115, 114, 2, 1});
    add_array("Frame2_80", "QLabel", "Mains_ULL_label", {0, 1, 2, 3, 4});

    add_array("Frame2_55", "QLabel", "Out_Label", {0, 1, 2, 3});
    add("Frame2_55", "qrw::IndicatorButton", {"OUT1_LED", "OUT2_LED", "OUT3_LED", "OUT4_LED"});

    add_array("Frame2_81", "QLabel", "Label66", {9, 0, 1, 2, 3});
    add_array("Frame2_81", "QLabel", "Label7", {0, 1, 2, 3});
    add("Frame2_81", "qrw::PortCombo", {"COM_Combo"});

    add_array("Frame2_79", "QLabel", "Label2", {110, 111, 112});
    add_array("Frame2_79", "QLabel", "Mains_ULN_label", {0, 1, 2, 3, 4, 5, 6, 7, 8});
    add_array("Frame2_79", "QPushButton", "Cmd_Set", {0, 1, 2});
    add_array("Frame2_79", "QLineEdit", "Txt_Update", {0, 1, 2});
    add_array("Frame2_79", "qrw::LineShape", "Line9",
              {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 21, 22, 23});

    add_array("Frame2_0", "QLabel", "Label2", {3, 4, 0});
    add_array("Frame2_0", "QLabel", "Mains_ULN_label", {16, 17, 9});

    add_array("Frame2_1", "QRadioButton", "Option1", {0, 1});

    add("Hint_Frame", "QLabel",
        {"Alarms_Label", "Label54_2", "ModVer_Label", "Label4_1", "Label55_0", "Label4_0",
         "Hint_Label_2", "Hint_Label_7", "PCDate_Label", "Hint_Label_8", "PCTime_Label"});
    add("Hint_Frame", "QLineEdit", {"Soft_ADDR_TextBox"});
    add("Hint_Frame", "qrw::UpDown", {"Soft_ADDR_UpDown"});
    add("Hint_Frame", "qrw::Lamp", {"TXD_Lamp", "RXD_Lamp"});
    return out;
}

// The controls hidden at creation; hidden_controls_are_hidden checks both ways that every other
// listed control is not hidden.
const QStringList hidden_controls{
    "Read_Command",      "Write_Command",     "Exit_Command",      "Label2_111",
    "Label2_112",        "Mains_ULN_label_1", "Mains_ULN_label_2", "Mains_ULN_label_4",
    "Mains_ULN_label_5", "Mains_ULN_label_6", "Mains_ULN_label_7", "Cmd_Set_1",
    "Cmd_Set_2",         "Txt_Update_1",      "Txt_Update_2",      "Line9_0",
    "Line9_1",           "Line9_2",           "Line9_3",           "Line9_4",
    "Line9_5",           "Line9_9",           "Line9_10",          "Line9_11",
    "Line9_12",          "Line9_13",          "Line9_14"};

// The empty bordered cells of the status strip: they hold other controls.
const QStringList cells{"Alarms_Label", "Label4_0",     "Label4_1",
                        "Hint_Label_2", "Hint_Label_7", "Hint_Label_8"};

// The controls that take the face "Arial" in both languages.
const QStringList arial_list{
    "Frame2_80",          "Frame2_55",         "Frame2_81",         "Label66_9",
    "Label66_0",          "Label66_1",         "Label66_2",         "Label66_3",
    "Frame2_79",          "Cmd_Set_0",         "Frame2_0",          "Frame2_1",
    "Label54_2",          "Option1_0",         "Option1_1",         "Mains_ULL_label_0",
    "Mains_ULL_label_1",  "Mains_ULL_label_2", "Mains_ULL_label_3", "Mains_ULL_label_4",
    "Mains_ULN_label_0",  "Mains_ULN_label_8", "Mains_ULN_label_3", "Mains_ULN_label_16",
    "Mains_ULN_label_17", "Mains_ULN_label_9", "Mains_ULN_label_4"};

// The checks run in order: group box title, label text, button text (push and radio buttons
// alike), line edit text. Every other kind (lamps, lines, combo, up-down) returns an empty string.
QString caption(const QWidget* w)
{
    if (auto* frame = qobject_cast<const QGroupBox*>(w))
        return frame->title();
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    if (auto* box = qobject_cast<const QLineEdit*>(w))
        return box->text();
    return {};
}

// Text and font of one control; the defaulted equality lets whole snapshot maps be compared with
// `==`.
struct Look {
    QString text;
    QFont font;
    friend bool operator==(const Look&, const Look&) = default;
};

} // namespace

// `init` builds a fresh form before each test function and `cleanup` drops it afterwards, so
// changes such as language or enabled state never carry over to the next test.
class TestUiForm : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> form;
    // A plain struct of pointers that `setupUi` refills on each `init`, pointing into the current
    // form.
    Ui::MainWindowForm ui;
    // Built from `ui`; `cleanup` releases it before the form whose widgets it was built from.
    std::unique_ptr<MainWindowControls> controls;

    // The root is matched by its own name because `findChild` searches only descendants, and the
    // form's object name is "main".
    QWidget* control(const QString& name) const
    {
        return name == QLatin1String("main") ? form.get() : form->findChild<QWidget*>(name);
    }

    // Lines and input indicators show no text, so the font checks pass over them.
    static bool shows_text(const QWidget* w)
    {
        return !qobject_cast<const LineShape*>(w) && !qobject_cast<const IndicatorButton*>(w);
    }

    // Records caption and font for every control by name, so the state before and after
    // `apply_language` can be compared.
    std::map<QString, Look> snapshot() const
    {
        std::map<QString, Look> out;
        for (const auto& [name, kind] : all_controls()) {
            const QWidget* w = control(name);
            out[name] = {caption(w), w->font()};
        }
        return out;
    }

private slots:
    void init()
    {
        form = std::make_unique<QWidget>();
        ui.setupUi(form.get());
        controls = std::make_unique<MainWindowControls>(ui);
        form->show();
        // Waiting for exposure means geometry, polish and rendering are those of a shown window.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    void cleanup()
    {
        controls.reset();
        form.reset();
    }

    void every_control_has_its_name_kind_and_frame_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("type");
        // The row's data tag is the control's name; the test reads it back through
        // `currentDataTag`.
        for (const auto& [name, kind] : all_controls())
            QTest::newRow(qPrintable(name)) << kind.parent << kind.type;
    }
    void every_control_has_its_name_kind_and_frame()
    {
        QFETCH(QString, parent);
        QFETCH(QString, type);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        // The search is recursive, so exactly one match proves the name is unique across the whole
        // form, not only in its frame.
        const auto found = form->findChildren<QWidget*>(name);
        QCOMPARE(found.size(), 1);
        // On failure the message gives the actual class name.
        QVERIFY2(found[0]->inherits(qPrintable(type)), found[0]->metaObject()->className());
        QCOMPARE(found[0]->parentWidget()->objectName(), parent);
    }

    void window_client_area_is_fixed()
    {
        QCOMPARE(form->objectName(), QStringLiteral("main"));
        // Equal minimum, maximum and current sizes make the client area fixed at 619 by 231.
        QCOMPARE(form->size(), QSize(619, 231));
        QCOMPARE(form->minimumSize(), QSize(619, 231));
        QCOMPARE(form->maximumSize(), QSize(619, 231));
        QCOMPARE(form->windowTitle(), QStringLiteral("QRW418"));
    }

    // Pixels are the layout's twips divided by 15.
    void geometry_in_pixels_data()
    {
        QTest::addColumn<QRect>("rect");
        // For example, Frame2_80 at (16, 8) with a size of 268 by 89 comes from twips (240, 120)
        // and 4020 by 1335.
        QTest::newRow("Frame2_80") << QRect(16, 8, 268, 89);
        QTest::newRow("Frame2_55") << QRect(296, 8, 107, 89);
        QTest::newRow("Frame2_81") << QRect(416, 8, 189, 137);
        QTest::newRow("Frame2_79") << QRect(16, 104, 387, 41);
        QTest::newRow("Frame2_0") << QRect(16, 152, 387, 41);
        QTest::newRow("Frame2_1") << QRect(416, 152, 189, 41);
        QTest::newRow("Hint_Frame") << QRect(0, 200, 619, 34);
        QTest::newRow("OUT1_LED") << QRect(72, 16, 17, 15);
        QTest::newRow("OUT4_LED") << QRect(72, 64, 17, 15);
        QTest::newRow("TXD_Lamp") << QRect(470, 12, 15, 13);
        QTest::newRow("RXD_Lamp") << QRect(476, 8, 15, 13);
        // The command buttons sit at y 248, below the 231-pixel client area; they are among the
        // hidden controls.
        QTest::newRow("Read_Command") << QRect(24, 248, 169, 49);
        QTest::newRow("Exit_Command") << QRect(424, 248, 169, 49);
    }
    void geometry_in_pixels()
    {
        QFETCH(QRect, rect);
        // `geometry()` is relative to the parent, so these rects are in the frame's own
        // coordinates.
        QCOMPARE(control(QString::fromLatin1(QTest::currentDataTag()))->geometry(), rect);
    }

    // Where only the left edge and the size are fixed, the top is free.
    void status_strip_columns_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<QSize>("size");
        QTest::newRow("Alarms_Label") << 4 << QSize(301, 28);
        QTest::newRow("Label4_1") << 306 << QSize(83, 28);
        QTest::newRow("Label4_0") << 390 << QSize(75, 28);
        QTest::newRow("Soft_ADDR_TextBox") << 396 << QSize(30, 17);
        QTest::newRow("Soft_ADDR_UpDown") << 428 << QSize(35, 17);
        QTest::newRow("Hint_Label_2") << 466 << QSize(27, 28);
        QTest::newRow("Hint_Label_7") << 494 << QSize(67, 28);
        QTest::newRow("Hint_Label_8") << 562 << QSize(54, 28);
        QTest::newRow("Label54_2") << 48 << QSize();
        QTest::newRow("ModVer_Label") << 184 << QSize();
        QTest::newRow("Label55_0") << 308 << QSize();
        QTest::newRow("PCDate_Label") << 500 << QSize();
        QTest::newRow("PCTime_Label") << 566 << QSize();
    }
    void status_strip_columns()
    {
        QFETCH(int, left);
        QFETCH(QSize, size);
        const QWidget* w = control(QString::fromLatin1(QTest::currentDataTag()));
        QCOMPARE(w->x(), left);
        // A default QSize is invalid, so rows that give only a left edge skip the size check.
        if (size.isValid())
            QCOMPARE(w->size(), size);
    }

    // Visible controls stay inside their frame and do not cover each other;
    // only the cells of the status strip hold others, the two activity lamps
    // overlap, and the strokes of one arrow meet at its tip.
    void visible_controls_do_not_overlap()
    {
        // The form itself is a container too; the containment check is skipped for it, so only
        // overlap is tested among its direct children.
        const QList<QWidget*> containers{ui.Frame2_80, ui.Frame2_55, ui.Frame2_81,  ui.Frame2_79,
                                         ui.Frame2_0,  ui.Frame2_1,  ui.Hint_Frame, form.get()};
        for (QWidget* container : containers) {
            QList<QWidget*> children;
            // Only direct children are taken, so each control is compared with its siblings in the
            // same frame. Hidden controls and the status strip's cells are left out, since the
            // cells contain other controls by design.
            for (QWidget* w : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (!w->isHidden() && !cells.contains(w->objectName()))
                    children << w;
            for (QWidget* w : children) {
                // The container's `rect()` and the child's `geometry()` are in the same
                // coordinates, those of the container.
                if (container != form.get())
                    QVERIFY2(container->rect().contains(w->geometry()),
                             qPrintable(w->objectName()));
            }
            // Taking `j > i` checks each unordered pair once.
            for (int i = 0; i < children.size(); ++i) {
                for (int j = i + 1; j < children.size(); ++j) {
                    QWidget* a = children[i];
                    QWidget* b = children[j];
                    const QStringList pair{a->objectName(), b->objectName()};
                    if (pair.contains("TXD_Lamp") && pair.contains("RXD_Lamp"))
                        continue;
                    // Any two visible LineShapes in one container are exempt, not only the strokes
                    // of one arrow.
                    if (a->inherits("qrw::LineShape") && b->inherits("qrw::LineShape"))
                        continue;
                    QVERIFY2(!a->geometry().intersects(b->geometry()),
                             qPrintable(pair.join(" overlaps ")));
                }
            }
        }
        // Each content of the status strip lies inside its cell.
        const std::pair<const char*, const char*> inside[] = {
            {"Label54_2", "Alarms_Label"},    {"ModVer_Label", "Alarms_Label"},
            {"Label55_0", "Label4_1"},        {"Soft_ADDR_TextBox", "Label4_0"},
            {"Soft_ADDR_UpDown", "Label4_0"}, {"TXD_Lamp", "Hint_Label_2"},
            {"RXD_Lamp", "Hint_Label_2"},     {"PCDate_Label", "Hint_Label_7"},
            {"PCTime_Label", "Hint_Label_8"}};
        // Cell and content are both children of Hint_Frame, so their geometries are compared in
        // the same coordinates.
        for (const auto& [content, cell] : inside)
            QVERIFY2(control(cell)->geometry().contains(control(content)->geometry()), content);
    }

    void hidden_controls_are_hidden()
    {
        // `isHidden` reports only explicit hiding, so the result does not depend on whether a
        // parent is visible.
        for (const auto& [name, kind] : all_controls())
            QVERIFY2(control(name)->isHidden() == hidden_controls.contains(name), qPrintable(name));
    }

    void texts_at_creation_data()
    {
        QTest::addColumn<QString>("text");
        // Expected captions as `caption` reads them; the empty rows are the status strip cells,
        // which show no text of their own.
        const std::pair<const char*, const char*> rows[] = {
            {"Frame2_80", "输入电位器"},
            {"Frame2_55", "输入口状态"},
            {"Frame2_81", "串口设置"},
            {"Frame2_79", "输入电压校准"},
            {"Frame2_0", "输出值"},
            {"Frame2_1", "语言选择"},
            {"Label2_113", "Time"},
            {"Label2_115", "Preset"},
            {"Label2_114", "Mult"},
            {"Label2_2", "PWM"},
            {"Label2_1", "Limit"},
            {"Mains_ULL_label_0", "0"},
            {"Mains_ULL_label_3", "0"},
            {"Out_Label_1", "UP"},
            {"Out_Label_2", "DOWN"},
            {"Out_Label_3", "PRESET"},
            {"Out_Label_0", "VIN EN"},
            {"Label66_9", "COM 端口 :"},
            {"Label66_0", "波特率 :"},
            {"Label66_1", "数据位 :"},
            {"Label66_2", "奇偶校验位 :"},
            {"Label66_3", "停止位 :"},
            {"Label7_0", "9600"},
            {"Label7_1", "8"},
            {"Label7_2", "No"},
            {"Label7_3", "2"},
            {"Label2_110", "DC"},
            {"Mains_ULN_label_0", "0"},
            {"Mains_ULN_label_8", "V"},
            {"Cmd_Set_0", "设置"},
            {"Txt_Update_0", "5.0"},
            {"Mains_ULN_label_3", "V"},
            {"Label2_111", "Vout"},
            {"Label2_112", "Iout"},
            {"Mains_ULN_label_1", "0"},
            {"Mains_ULN_label_2", "0"},
            {"Mains_ULN_label_4", "V"},
            {"Mains_ULN_label_5", "V"},
            {"Mains_ULN_label_7", "V"},
            {"Mains_ULN_label_6", "I"},
            {"Cmd_Set_1", "设置"},
            {"Cmd_Set_2", "设置"},
            {"Txt_Update_1", "220"},
            {"Txt_Update_2", "220"},
            {"Label2_3", "Vout"},
            {"Label2_4", "Iout"},
            {"Label2_0", "PWM"},
            {"Mains_ULN_label_16", "0"},
            {"Mains_ULN_label_17", "0"},
            {"Mains_ULN_label_9", "0"},
            {"Option1_0", "中文"},
            {"Option1_1", "English"},
            {"Alarms_Label", ""},
            {"Label54_2", "模块版本"},
            {"ModVer_Label", "---"},
            {"Label55_0", "QRW418"},
            {"Soft_ADDR_TextBox", "1"},
            {"PCDate_Label", "2002-09-11"},
            {"PCTime_Label", "09:15:25"},
            {"Hint_Label_8", ""},
            {"Read_Command", "读配置"},
            {"Write_Command", "写配置"},
            {"Exit_Command", "退出"},
        };
        for (const auto& [name, text] : rows)
            QTest::newRow(name) << QString::fromUtf8(text);
    }
    void texts_at_creation()
    {
        QFETCH(QString, text);
        QCOMPARE(caption(control(QString::fromLatin1(QTest::currentDataTag()))), text);
    }

    void controls_at_creation()
    {
        QCOMPARE(ui.Soft_ADDR_TextBox->toolTip(), QStringLiteral("模块地址"));
        QCOMPARE(ui.Soft_ADDR_UpDown->toolTip(), QStringLiteral("Module Addr"));
        QCOMPARE(ui.Label55_0->toolTip(), QStringLiteral("Module type"));
        QCOMPARE(ui.Soft_ADDR_TextBox->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QCOMPARE(ui.Mains_ULN_label_0->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QCOMPARE(ui.Label66_2->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);

        // The module address runs from 1 to 254 in steps of 1 and starts at 1.
        QCOMPARE(ui.Soft_ADDR_UpDown->minimum(), 1);
        QCOMPARE(ui.Soft_ADDR_UpDown->maximum(), 254);
        QCOMPARE(ui.Soft_ADDR_UpDown->singleStep(), 1);
        QCOMPARE(ui.Soft_ADDR_UpDown->value(), 1);

        QVERIFY(!ui.COM_Combo->isEditable());
        QCOMPARE(ui.COM_Combo->count(), 0);
        // The list that drops down is in the box's own small face.
        QCOMPARE(ui.COM_Combo->view()->font().pointSizeF(), 7.5);

        // One exclusive pair, Chinese chosen.
        QVERIFY(ui.Option1_0->isChecked());
        // Clicking English unchecks Chinese and clicking Chinese unchecks English, so the two form
        // one exclusive pair.
        QVERIFY(!ui.Option1_1->isChecked());
        ui.Option1_1->click();
        QVERIFY(!ui.Option1_0->isChecked());
        ui.Option1_0->click();
        QVERIFY(!ui.Option1_1->isChecked());

        // The arrows of the calibration row point right: a dotted shaft and
        // a head of two strokes that meet at the shaft's end.
        for (auto [shaft, upper, lower] : {std::tuple{8, 7, 6}, std::tuple{21, 22, 23}}) {
            // Shaft 8 goes with strokes 7 and 6, and shaft 21 with strokes 22 and 23. The falling
            // stroke's bottom-right and the rising stroke's top-right must both equal the shaft's
            // top-right, its tip.
            const LineShape* s = controls->Line9(shaft);
            QCOMPARE(s->slope(), LineShape::Slope::Level);
            QVERIFY(s->dotted());
            QCOMPARE(controls->Line9(upper)->slope(), LineShape::Slope::Falling);
            QCOMPARE(controls->Line9(lower)->slope(), LineShape::Slope::Rising);
            QCOMPARE(controls->Line9(upper)->geometry().bottomRight(), s->geometry().topRight());
            QCOMPARE(controls->Line9(lower)->geometry().topRight(), s->geometry().topRight());
        }
    }

    void colours_at_creation_data()
    {
        // The control name is a column of its own because two rows check Soft_ADDR_TextBox with
        // different tags.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPalette::ColorRole>("role");
        QTest::addColumn<QColor>("colour");
        for (const char* frame :
             {"Frame2_80", "Frame2_55", "Frame2_81", "Frame2_79", "Frame2_0", "Frame2_1"})
            QTest::newRow(frame) << frame << QPalette::WindowText << blue;
        for (int i : {0, 1, 2, 3, 4})
            QTest::addRow("Mains_ULL_label_%d", i) << QStringLiteral("Mains_ULL_label_%1").arg(i)
                                                   << QPalette::WindowText << dark_orange;
        for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17})
            QTest::addRow("Mains_ULN_label_%d", i) << QStringLiteral("Mains_ULN_label_%1").arg(i)
                                                   << QPalette::WindowText << dark_orange;
        QTest::newRow("ModVer_Label") << "ModVer_Label" << QPalette::WindowText << dark_orange;
        // The address box shows red text on a black ground; the type label shows dark green on a
        // pale orange ground.
        QTest::newRow("address text") << "Soft_ADDR_TextBox" << QPalette::Text << QColor(255, 0, 0);
        QTest::newRow("address ground") << "Soft_ADDR_TextBox" << QPalette::Base << QColor(0, 0, 0);
        QTest::newRow("type text") << "Label55_0" << QPalette::WindowText << QColor(0, 64, 0);
        QTest::newRow("type ground") << "Label55_0" << QPalette::Window << QColor(255, 224, 192);
        // The frames' blue is their captions' alone: what they hold keeps the
        // ordinary text colour.
        const QColor text = QApplication::palette().color(QPalette::WindowText);
        for (const char* name : {"Label2_113", "Out_Label_1", "Label66_9", "Label7_0", "Label2_110",
                                 "Option1_0", "Label2_3"})
            QTest::newRow(name) << name << QPalette::WindowText << text;
    }
    void colours_at_creation()
    {
        QFETCH(QString, name);
        QFETCH(QPalette::ColorRole, role);
        QFETCH(QColor, colour);
        QWidget* w = control(name);
        // Polishing first makes sure any palette set at polish time is in place before it is read.
        w->ensurePolished();
        if (const auto* frame = qobject_cast<TitledFrame*>(w))
            QCOMPARE(frame->title_colour(), colour); // the caption's colour, not the palette's
        else
            QCOMPARE(w->palette().color(QPalette::Active, role), colour);
    }

    // The frames once took their look from this style sheet. They draw it
    // themselves now, and must draw the very same pixels: border, the gap for
    // the caption and the caption, in both languages' texts and faces,
    // enabled and (during a calibration) disabled.
    void frames_draw_what_their_style_sheet_drew_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("chinese") << true << true;
        QTest::newRow("english") << false << true;
        QTest::newRow("chinese, disabled") << true << false;
        QTest::newRow("english, disabled") << false << false;
    }
    void frames_draw_what_their_style_sheet_drew()
    {
        QFETCH(bool, chinese);
        QFETCH(bool, enabled);
        // The reference look: blue caption, a 2-pixel groove border, a 6-pixel top margin, and the
        // title placed 6 pixels in with 1 pixel of padding on each side.
        const QString sheet = QStringLiteral(
            "QGroupBox { color: rgb(0, 0, 255); border: 2px groove rgb(160, 160, 160); "
            "margin-top: 6px; }\n"
            "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0px 1px; }");
        // The frame alone, without the controls it holds.
        const auto pixels = [](QWidget& w) {
            // With empty render flags, neither children nor the window background are drawn, so
            // only the frame's own painting lands on the white image.
            QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(255, 255, 255));
            w.render(&image, {}, {}, {});
            return image;
        };
        // The language is applied first, so the titles and fonts copied below are those of that
        // language.
        apply_language(*controls, chinese);
        form->setEnabled(enabled);
        const QList<TitledFrame*> frames = form->findChildren<TitledFrame*>();
        QCOMPARE(frames.size(), 6);
        for (TitledFrame* frame : frames) {
            // The reference box is a child of the form, so it shares the form's style, palette and
            // enabled state; it is destroyed at the end of each pass.
            QGroupBox drawn_by_sheet(form.get());
            drawn_by_sheet.setStyleSheet(sheet);
            drawn_by_sheet.setFont(frame->font());
            drawn_by_sheet.setTitle(frame->title());
            drawn_by_sheet.resize(frame->size());
            // The two images must match pixel for pixel.
            QVERIFY2(pixels(*frame) == pixels(drawn_by_sheet), qPrintable(frame->objectName()));
        }
    }

    void fills_at_creation()
    {
        QVERIFY(ui.Label55_0->autoFillBackground());
        QVERIFY(ui.Hint_Frame->autoFillBackground());
        QCOMPARE(ui.Hint_Frame->frameShape(), QFrame::NoFrame);
        // Every cell of the status strip has a visible frame shape, unlike the strip itself.
        for (const QString& cell : cells) {
            const auto* label = form->findChild<QLabel*>(cell);
            QVERIFY2(label->frameShape() != QFrame::NoFrame, qPrintable(cell));
        }
        QCOMPARE(ui.TXD_Lamp->colour(), QColor(255, 255, 255));
        QCOMPARE(ui.RXD_Lamp->colour(), QColor(255, 255, 255));
        // The output indicators start in the ordinary button colour and disabled, so the operator
        // cannot press them.
        for (IndicatorButton* led : {ui.OUT1_LED, ui.OUT2_LED, ui.OUT3_LED, ui.OUT4_LED}) {
            QCOMPARE(led->colour(), QApplication::palette().color(QPalette::Button));
            QVERIFY(!led->isEnabled());
        }
    }

    void fonts_at_creation_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<qreal>("size");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        const QString song = QStringLiteral("宋体");
        for (const char* name :
             {"Frame2_80", "Frame2_55", "Frame2_81", "Frame2_79", "Frame2_0", "Frame2_1",
              "Label54_2", "Option1_1", "Mains_ULN_label_3", "Mains_ULN_label_8"})
            QTest::newRow(name) << song << 9.0 << false << false;
        for (const char* name : {"Label2_113", "Label2_110", "Label2_0", "Label66_9", "Label66_3",
                                 "Label7_0", "Out_Label_0", "ModVer_Label"})
            QTest::newRow(name) << "Arial" << 9.0 << false << false;
        // The port combo uses a smaller Arial, 7.5 points, which its dropdown list also uses.
        QTest::newRow("COM_Combo") << "Arial" << 7.5 << false << false;
        // The module type label is the only bold italic control, in Arial Black.
        QTest::newRow("Label55_0") << "Arial Black" << 9.0 << true << true;
    }
    void fonts_at_creation()
    {
        QFETCH(QString, family);
        QFETCH(qreal, size);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QWidget* w = control(QString::fromLatin1(QTest::currentDataTag()));
        w->ensurePolished();
        QCOMPARE(w->font().family(), family);
        QCOMPARE(w->font().pointSizeF(), size);
        QCOMPARE(w->font().bold(), bold);
        QCOMPARE(w->font().italic(), italic);
    }

    void control_arrays_data()
    {
        QTest::addColumn<QString>("array");
        QTest::addColumn<QList<int>>("indexes");
        QTest::newRow("Frame2") << "Frame2" << QList<int>{0, 1, 55, 79, 80, 81};
        QTest::newRow("Label2") << "Label2"
                                << QList<int>{0, 1, 2, 3, 4, 110, 111, 112, 113, 114, 115};
        QTest::newRow("Mains_ULN_label")
            << "Mains_ULN_label" << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17};
        QTest::newRow("Mains_ULL_label") << "Mains_ULL_label" << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("Out_Label") << "Out_Label" << QList<int>{0, 1, 2, 3};
        QTest::newRow("Label66") << "Label66" << QList<int>{0, 1, 2, 3, 9};
        QTest::newRow("Label7") << "Label7" << QList<int>{0, 1, 2, 3};
        QTest::newRow("Label54") << "Label54" << QList<int>{2};
        QTest::newRow("Label55") << "Label55" << QList<int>{0};
        QTest::newRow("Label4") << "Label4" << QList<int>{0, 1};
        QTest::newRow("Hint_Label") << "Hint_Label" << QList<int>{2, 7, 8};
        QTest::newRow("Cmd_Set") << "Cmd_Set" << QList<int>{0, 1, 2};
        QTest::newRow("Txt_Update") << "Txt_Update" << QList<int>{0, 1, 2};
        QTest::newRow("Option1") << "Option1" << QList<int>{0, 1};
        QTest::newRow("Line9") << "Line9" << QList<int>{0, 1,  2,  3,  4,  5,  6,  7,  8,
                                                        9, 10, 11, 12, 13, 14, 21, 22, 23};
    }
    void control_arrays()
    {
        QFETCH(QString, array);
        QFETCH(QList<int>, indexes);
        QList<int> present;
        // Indexes 0 to 199 are probed; an absent index yields null, so gaps such as Line9 15 to 20
        // must stay empty. `present` grows in ascending order, so each expected list is sorted.
        for (int index = 0; index < 200; ++index)
            if (QWidget* w = controls->element(array, index)) {
                present << index;
                QCOMPARE(w->objectName(), QStringLiteral("%1_%2").arg(array).arg(index));
            }
        QCOMPARE(present, indexes);
    }

    void typed_access_reaches_the_form_widgets()
    {
        QCOMPARE(controls->Mains_ULN_label(16), ui.Mains_ULN_label_16);
        QCOMPARE(controls->Cmd_Set(0), ui.Cmd_Set_0);
        QCOMPARE(controls->Option1(1), ui.Option1_1);
        QCOMPARE(controls->Txt_Update(2), ui.Txt_Update_2);
        QCOMPARE(controls->Frame2(81), ui.Frame2_81);
        QCOMPARE(controls->Line9(23), ui.Line9_23);
        // `index_of` gives the index of a widget in the array, or -1 for a widget outside it.
        QCOMPARE(controls->Cmd_Set.index_of(ui.Cmd_Set_2), 2);
        QCOMPARE(controls->Cmd_Set.index_of(ui.Read_Command), -1);
    }

    void captions_follow_the_language_data()
    {
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese_again");
        const std::tuple<const char*, const char*, const char*> rows[] = {
            {"Frame2_80", "输入电位器", "Input Potentiometer"},
            {"Frame2_55", "输入口状态", "Input Status"},
            {"Frame2_81", "串口设置", "COM Set"},
            {"Label66_9", "COM 端口", "COM port"},
            {"Label66_0", "波特率", "Baud rate"},
            {"Label66_1", "数据位", "Data Bit"},
            {"Label66_2", "奇偶校验位", "Parity Bit"},
            {"Label66_3", "停止位", "Stop Bit"},
            {"Frame2_79", "输入电压校准", "Calibration"},
            {"Cmd_Set_0", "设置", "Set"},
            {"Frame2_0", "输出值", "Output"},
            {"Frame2_1", "语言选择", "Language"},
            {"Label54_2", "模块版本", "Module Version"},
        };
        // For these rows, applying Chinese again restores the first Chinese text.
        for (const auto& [name, chinese, english] : rows)
            QTest::newRow(name) << QString::fromUtf8(chinese) << QString::fromUtf8(english)
                                << QString::fromUtf8(chinese);
        // The Chinese column does not set it: once English was chosen, it
        // keeps "Chinese".
        QTest::newRow("Option1_0") << "中文"
                                   << "Chinese"
                                   << "Chinese";
        // Texts that do not follow the language.
        const std::pair<const char*, const char*> fixed[] = {
            {"Option1_1", "English"},  {"Label2_113", "Time"},  {"Out_Label_3", "PRESET"},
            {"Label7_2", "No"},        {"Label55_0", "QRW418"}, {"Cmd_Set_1", "设置"},
            {"Read_Command", "读配置"}};
        // Fixed texts give the same expected text in all three columns; Cmd_Set_1 keeps its
        // Chinese caption even though Cmd_Set_0 follows the language.
        for (const auto& [name, text] : fixed) {
            const QString t = QString::fromUtf8(text);
            QTest::newRow(name) << t << t << t;
        }
    }
    void captions_follow_the_language()
    {
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        QFETCH(QString, chinese_again);
        const QWidget* w = control(QString::fromLatin1(QTest::currentDataTag()));
        // The order Chinese, English, Chinese shows that switching back restores each caption,
        // apart from Option1_0.
        apply_language(*controls, true);
        QCOMPARE(caption(w), chinese);
        apply_language(*controls, false);
        QCOMPARE(caption(w), english);
        apply_language(*controls, true);
        QCOMPARE(caption(w), chinese_again);
    }

    // Only the face of the listed controls changes, to "Arial"; their size,
    // weight and style stay, and every other control that shows a text keeps
    // its font whole. Strokes and input indicators show none: they take the
    // face of the frame they sit in, as any control without a font of its own.
    void fonts_follow_the_language_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("chinese") << true;
        QTest::newRow("english") << false;
    }
    void fonts_follow_the_language()
    {
        QFETCH(bool, chinese);
        // The snapshot is taken at the creation look, before this row's language is applied.
        const auto before = snapshot();
        apply_language(*controls, chinese);
        for (const auto& [name, look] : before) {
            const QFont now = control(name)->font();
            if (arial_list.contains(name)) {
                QCOMPARE(now.family(), QStringLiteral("Arial"));
                QCOMPARE(now.pointSizeF(), look.font.pointSizeF());
                QCOMPARE(now.bold(), look.font.bold());
                QCOMPARE(now.italic(), look.font.italic());
            } else if (shows_text(control(name))) {
                QVERIFY2(now == look.font, qPrintable(name + " changed its font"));
            }
        }
    }

    void applying_the_active_language_again_changes_nothing()
    {
        for (bool chinese : {true, false}) {
            apply_language(*controls, chinese);
            const auto once = snapshot();
            apply_language(*controls, chinese);
            // Map equality compares every control's caption and font, so applying the active
            // language again must change none of them.
            QVERIFY(snapshot() == once);
        }
    }

    // Every visible text fits its control, at creation and in both languages,
    // with the faces this machine draws them in.
    void texts_fit_data()
    {
        // -1 leaves the creation state untouched; 1 and 0 apply Chinese or English first.
        QTest::addColumn<int>("language"); // -1 creation, 1 Chinese, 0 English
        QTest::newRow("creation") << -1;
        QTest::newRow("chinese") << 1;
        QTest::newRow("english") << 0;
    }
    void texts_fit()
    {
        QFETCH(int, language);
        if (language >= 0)
            apply_language(*controls, language == 1);
        // The widest texts the poll writes.
        ui.Mains_ULL_label_3->setText(QStringLiteral("200%((-10.0)V-(5.0)V)"));
        ui.Mains_ULL_label_0->setText(QStringLiteral("25.5s(51s)"));
        ui.Mains_ULL_label_2->setText(QStringLiteral("100%(5V)"));
        ui.Mains_ULN_label_0->setText(QStringLiteral("-327.68"));
        ui.Mains_ULN_label_16->setText(QStringLiteral("-3276.7V"));
        ui.Mains_ULN_label_17->setText(QStringLiteral("-3276.7mA"));
        ui.Mains_ULN_label_9->setText(QStringLiteral("-3276.7%"));
        ui.ModVer_Label->setText(QStringLiteral("V6553.5"));
        ui.Soft_ADDR_TextBox->setText(QStringLiteral("254"));

        QStyle* style = form->style();
        for (const auto& [name, kind] : all_controls()) {
            QWidget* w = control(name);
            if (w->isHidden())
                continue;
            w->ensurePolished();
            // Metrics come from the widget's own font after polish, the face this machine actually
            // draws.
            const QFontMetrics fm(w->font());
            const int text = fm.horizontalAdvance(caption(w));
            int room = w->width();
            // Room depends on the kind: a label's contents rect (excluding its frame), a group
            // box's width less 16, a radio button's width less the style's indicator width and
            // spacing, a push button's or line edit's width less 8. Other kinds use their full
            // width, and since their caption is empty they need 0.
            if (auto* label = qobject_cast<QLabel*>(w))
                room = label->contentsRect().width();
            else if (qobject_cast<QGroupBox*>(w))
                room = w->width() - 16;
            else if (qobject_cast<QRadioButton*>(w))
                room = w->width() - style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) -
                       style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
            else if (qobject_cast<QPushButton*>(w) || qobject_cast<QLineEdit*>(w))
                room = w->width() - 8;
            // On failure the message gives the control, its text, the width it needs and the width
            // it has.
            QVERIFY2(text <= room, qPrintable(QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                                                  .arg(name, caption(w))
                                                  .arg(text)
                                                  .arg(room)));
        }
    }
};

QTEST_MAIN(TestUiForm)
#include "tst_ui_form.moc"
