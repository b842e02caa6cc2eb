// Recording and the trend window in a real window offscreen, polling the
// virtual module; and the tool's command line.

#include "monitor/status_sample.h"
#include "tests/fixtures/environment_setting.h"
#include "tests/fixtures/window_rig.h"
#include "ui/status_tools.h"
#include "ui/trend_window.h"

#include <QAction>
#include <QChartView>
#include <QDateTimeAxis>
#include <QGraphicsItem>
#include <QImage>
#include <QLineSeries>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#ifdef Q_OS_UNIX
#include <csignal>
#endif

using namespace qrw;
using namespace qrw::test;
using namespace std::chrono_literals;

namespace {

// Starts the tool offscreen with COM1 mapped to `device`.
void start_tool(QProcess& app, const QString& device, const QStringList& arguments = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QRW418_PORTS"), QStringLiteral("COM1=") + device);
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(QRW418_APP), arguments);
}

// The lock file the serial port library keeps for an open device: "LCK.."
// and the device's name below /dev with '/' as '_', in the first of the
// system's lock folders that holds it. Empty when there is none.
QString port_lock_file(const QString& device)
{
    QString name = device;
    name.remove(0, name.startsWith(QStringLiteral("/dev/")) ? 5 : 0);
    name.replace(u'/', u'_');
    for (const QString& folder : {QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"),
                                  QStringLiteral("/var/spool/locks"),
                                  QStringLiteral("/var/spool/uucp"), QDir::tempPath()}) {
        const QString path = folder + QStringLiteral("/LCK..") + name;
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

QList<QByteArray> lines_of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The cell of `row` under the header `name`.
QString cell(const QByteArray& row, const QString& name)
{
    const int column = int(status_csv_header().indexOf(name));
    const QStringList cells = QString::fromUtf8(row).split(u',');
    return column >= 0 && column < cells.size() ? cells[column]
                                                : QStringLiteral("<no %1>").arg(name);
}

// Values for the output voltage, output current and DC input registers
// (0, 1 and 3), and what the window shows for them.
struct Registers {
    std::uint16_t vout, iout, dc;
};
const Registers ticks[] = {{250, 1234, 2400}, {65436, 0, 65535}, {32768, 7, 1}};

void set_registers(sim::VirtualModule& module, const Registers& r)
{
    module.set_register(0, r.vout);
    module.set_register(1, r.iout);
    module.set_register(3, r.dc);
}

double signed_register(std::uint16_t u)
{
    return u > 32768 ? double(u) - 65536.0 : double(u);
}

int header_rows(const QList<QByteArray>& lines)
{
    return int(lines.count(csv_line(status_csv_header()).toUtf8()));
}

// The trend window, opened from the main window and shown on screen.
TrendWindow* shown_trend(MainWindow& w)
{
    w.status_tools().open_trend();
    TrendWindow* trend = w.status_tools().trend_window();
    return trend && QTest::qWaitForWindowExposed(trend) ? trend : nullptr;
}

} // namespace

class ToolsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void recording_writes_the_values_the_window_shows()
    {
        WindowRig rig;
        MainWindow& w = rig.start_quiet();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rec.csv"));
        StatusTools& tools = w.status_tools();
        QVERIFY(tools.start_recording(path));
        QVERIFY(tools.record_action()->isChecked());
        QCOMPARE(w.windowTitle(), QStringLiteral("QRW418 ● REC"));

        MainWindowControls& c = w.controls();
        for (const Registers& r : ticks) {
            set_registers(rig.module(1), r);
            w.poll().Sample_Timer_Timer();
            const QByteArray row = lines_of(path).last();
            QCOMPARE(cell(row, QStringLiteral("Vout (V)")) + u'V', c.Mains_ULN_label(16)->text());
            QCOMPARE(cell(row, QStringLiteral("Iout (mA)")) + QStringLiteral("mA"),
                     c.Mains_ULN_label(17)->text());
            QCOMPARE(cell(row, QStringLiteral("PWM (%)")) + u'%', c.Mains_ULN_label(9)->text());
            QCOMPARE(cell(row, QStringLiteral("DC input (V)")), c.Mains_ULN_label(0)->text());
            QCOMPARE(cell(row, QStringLiteral("Mult")), c.Mains_ULL_label(1)->text());
            QCOMPARE(u'V' + cell(row, QStringLiteral("Version")), w.ui().ModVer_Label->text());
            QCOMPARE(cell(row, QStringLiteral("Coefficient")), QString::number(w.Cal_Coef));
            const QDateTime at =
                QDateTime::fromString(cell(row, QStringLiteral("Timestamp")), Qt::ISODateWithMs);
            QVERIFY(qAbs(at.msecsTo(QDateTime::currentDateTime())) < 5000);
        }
        QCOMPARE(lines_of(path).size(), 1 + 3);

        // A failed tick writes nothing.
        rig.module(1).inject(sim::Fault::silence());
        w.poll().Sample_Timer_Timer();
        QCOMPARE(lines_of(path).size(), 1 + 3);

        // Stopped and started again: appended, one header.
        tools.stop_recording();
        QCOMPARE(w.windowTitle(), QStringLiteral("QRW418"));
        QVERIFY(!tools.record_action()->isChecked());
        w.poll().Sample_Timer_Timer();
        QCOMPARE(lines_of(path).size(), 1 + 3);
        QVERIFY(tools.start_recording(path));
        w.poll().Sample_Timer_Timer();
        const auto lines = lines_of(path);
        QCOMPARE(lines.size(), 1 + 4);
        QCOMPARE(header_rows(lines), 1);
        QCOMPARE(lines.first(), csv_line(status_csv_header()).toUtf8());
        QVERIFY(rig.messages.empty());
    }

    void a_file_made_read_only_stops_recording_and_the_poll_goes_on()
    {
        WindowRig rig;
        MainWindow& w = rig.start_quiet();
        choose_english(w);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rec.csv"));
        QVERIFY(w.status_tools().start_recording(path));
        w.poll().Sample_Timer_Timer();
        QCOMPARE(lines_of(path).size(), 2);

        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
        set_registers(rig.module(1), ticks[0]);
        const auto completed = w.poll().statistics().ticks_completed;
        w.poll().Sample_Timer_Timer();
        QCOMPARE(w.poll().statistics().ticks_completed, completed + 1);
        QVERIFY(!w.status_tools().recording());
        QVERIFY(!w.status_tools().record_action()->isChecked());
        QCOMPARE(w.windowTitle(), QStringLiteral("QRW418"));
        QTRY_COMPARE(rig.messages.count(), 1);
        const Message& told = rig.messages.last();
        QVERIFY2(told.text.contains(path) && told.text.contains(QStringLiteral("read-only")),
                 qPrintable(told.text));
        QCOMPARE(told.icon, Icon::Warning);
        QCOMPARE(told.buttons, Buttons::Ok);

        // The poll goes on and the values still change.
        set_registers(rig.module(1), ticks[1]);
        w.poll().Sample_Timer_Timer();
        QCOMPARE(w.poll().statistics().ticks_completed, completed + 2);
        QCOMPARE(w.controls().Mains_ULN_label(16)->text(), QStringLiteral("-10.0V"));
        QCOMPARE(lines_of(path).size(), 2);
        QCOMPARE(rig.messages.count(), 1);
    }

    void the_menu_and_its_shortcuts_start_and_stop_recording()
    {
        WindowRig rig;
        MainWindow& w = rig.start_quiet();
        StatusTools& tools = w.status_tools();
        QVERIFY(w.menu().menu().actions().contains(tools.record_action()));
        QVERIFY(w.menu().menu().actions().contains(tools.trend_action()));
        QCOMPARE(tools.record_action()->text(), QStringLiteral("记录到文件…"));
        choose_english(w);
        QCOMPARE(tools.record_action()->text(), QStringLiteral("Record to file…"));
        QCOMPARE(tools.trend_action()->text(), QStringLiteral("Trend"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rec.csv"));
        QStringList suggested;
        QString answer;
        tools.choose_record_file = [&](const QString& s) {
            suggested << s;
            return answer;
        };
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));

        // Cancelled: nothing records and the entry is not checked.
        QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(suggested.size(), 1);
        QVERIFY(QFileInfo(suggested[0])
                    .fileName()
                    .contains(QRegularExpression(QStringLiteral("^qrw418-\\d{8}-\\d{6}\\.csv$"))));
        QVERIFY(!tools.recording());
        QVERIFY(!tools.record_action()->isChecked());

        answer = path;
        QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(tools.recording());
        QVERIFY(tools.record_action()->isChecked());
        QVERIFY(w.windowTitle().endsWith(QStringLiteral("REC")));
        w.poll().Sample_Timer_Timer();
        QCOMPARE(lines_of(path).size(), 2);

        QTest::keyClick(&w, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(!tools.recording());
        QCOMPARE(suggested.size(), 2); // stopping asks nothing
        QCOMPARE(w.windowTitle(), QStringLiteral("QRW418"));

        // A file that cannot be opened: told, and nothing records.
        answer = dir.filePath(QStringLiteral("no/such/folder.csv"));
        tools.record_action()->trigger();
        QVERIFY(!tools.recording());
        QVERIFY(!tools.record_action()->isChecked());
        QCOMPARE(rig.messages.count(), 1);
        QVERIFY(rig.messages.last().text.startsWith(QStringLiteral("Cannot record to")));

        QTest::keyClick(&w, Qt::Key_T, Qt::ControlModifier);
        QVERIFY(tools.trend_window());
        QTRY_VERIFY(tools.trend_window()->isVisible());
        QCOMPARE(tools.trend_window()->windowTitle(), QStringLiteral("QRW418 Trend"));
    }

    // On an account with no documents folder the record and the trend's
    // save dialogs suggest a file in the home folder, not in a folder that
    // is not there.
    void the_save_dialogs_suggest_a_folder_that_exists()
    {
        QTemporaryDir home;
        const QString home_path = QDir(home.path()).canonicalPath();
        const EnvironmentSetting home_setting("HOME", home_path);
        const EnvironmentSetting config("XDG_CONFIG_HOME", home_path + QStringLiteral("/.config"));
        WindowRig rig;
        MainWindow& w = rig.create();
        StatusTools& tools = w.status_tools();
        QStringList suggested;
        tools.choose_record_file = [&](const QString& s) {
            suggested << s;
            return QString();
        };
        tools.record_action()->trigger();
        tools.open_trend();
        TrendWindow* trend = tools.trend_window();
        QVERIFY(trend);
        trend->choose_save_file = [&](const QString&, const QString& s, const QString&) {
            suggested << s;
            return QString();
        };
        for (QPushButton* button : trend->findChildren<QPushButton*>()) {
            if (button != trend->pause_button())
                button->click();
        }
        QCOMPARE(suggested.size(), 3);
        for (const QString& path : suggested)
            QCOMPARE(QFileInfo(path).absolutePath(), home_path);
        QVERIFY(!tools.recording());
        QVERIFY(rig.messages.empty());
    }

    void the_trend_holds_the_polled_values()
    {
        WindowRig rig;
        MainWindow& w = rig.start_quiet();
        QTemporaryDir dir;
        const QString recorded = dir.filePath(QStringLiteral("rec.csv"));
        w.status_tools().open_trend();
        TrendWindow* trend = w.status_tools().trend_window();
        QVERIFY(trend);
        QVERIFY(w.status_tools().start_recording(recorded));

        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        for (const Registers& r : ticks) {
            set_registers(rig.module(1), r);
            w.poll().Sample_Timer_Timer();
        }
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        // Every polled value is kept.
        const auto& points = trend->history().points();
        QCOMPARE(points.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            QCOMPARE(points[i].output_voltage, signed_register(ticks[i].vout) / 10);
            QCOMPARE(points[i].output_current, signed_register(ticks[i].iout) / 10);
            QCOMPARE(points[i].dc_input, signed_register(ticks[i].dc) / 100);
            QVERIFY(points[i].at_ms >= before - 1000 && points[i].at_ms <= after + 1000);
        }
        // The lines go through them: the ticks came within a pixel's time or
        // two, so a pane may draw only the lowest and the highest of them;
        // those it draws where they were polled.
        for (auto [pane, value] :
             {std::pair{TrendWindow::OutputVoltage, &TrendPoint::output_voltage},
              std::pair{TrendWindow::OutputCurrent, &TrendPoint::output_current},
              std::pair{TrendWindow::DcInput, &TrendPoint::dc_input}}) {
            QList<QPointF> polled;
            for (const TrendPoint& p : points)
                polled << QPointF(double(p.at_ms), p.*value);
            const auto [low, high] = std::minmax_element(
                polled.begin(), polled.end(), [](QPointF a, QPointF b) { return a.y() < b.y(); });
            QTRY_VERIFY(trend->shown_points(pane).contains(*low) &&
                        trend->shown_points(pane).contains(*high));
            for (const QPointF& shown : trend->shown_points(pane))
                QVERIFY(polled.contains(shown));
        }

        // The data saved is what the recording holds for the same ticks.
        const QString saved = dir.filePath(QStringLiteral("trend.csv"));
        QVERIFY(trend->save_data(saved));
        QCOMPARE(lines_of(saved), lines_of(recorded));

        // The image is the chart at its size.
        trend->show();
        QVERIFY(QTest::qWaitForWindowExposed(trend));
        const QString image_path = dir.filePath(QStringLiteral("trend.png"));
        QVERIFY(trend->save_image(image_path));
        const QImage image(image_path);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), trend->chart_area()->size() * trend->devicePixelRatio());
        QVERIFY(image.pixel(0, 0) != image.pixel(image.width() / 2, image.height() / 2) ||
                image.pixel(0, 0) != image.pixel(image.width() / 3, image.height() / 6));

        // A save that fails says why.
        QVERIFY(!trend->save_data(dir.filePath(QStringLiteral("no/such/folder.csv"))));
        QCOMPARE(rig.messages.count(), 1);
        QCOMPARE(rig.messages.last().icon, Icon::Warning);

        // A calibration disables the main window, not the trend.
        w.set_window_enabled(false);
        QVERIFY(trend->isEnabled());
        w.set_window_enabled(true);
    }

    // Each span: the time axis of every pane ticks at round local times in
    // the span's format, shows at least the span before the newest point
    // and moves on by a whole step only when a point reaches its end.
    void the_span_chooses_the_axis_and_the_points_shown_data()
    {
        QTest::addColumn<int>("span_minutes");
        QTest::addColumn<int>("step_s");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QString>("label_pattern");
        QTest::newRow("1 min") << 1 << 10 << 8 << "^\\d\\d:\\d\\d:\\d0$";
        QTest::newRow("10 min") << 10 << 120 << 7 << "^\\d\\d:\\d[02468]$";
        QTest::newRow("60 min") << 60 << 600 << 8 << "^\\d\\d:\\d0$";
    }
    void the_span_chooses_the_axis_and_the_points_shown()
    {
        QFETCH(int, span_minutes);
        QFETCH(int, step_s);
        QFETCH(int, ticks);
        QFETCH(QString, label_pattern);
        WindowRig rig;
        MainWindow& w = rig.create();
        w.status_tools().open_trend();
        TrendWindow* trend = w.status_tools().trend_window();
        QCOMPARE(trend->span_minutes(), 10);
        const qint64 span_ms = span_minutes * 60'000;
        const qint64 step_ms = step_s * 1000;
        const auto axes = [&] {
            QList<QDateTimeAxis*> out;
            for (QChartView* view : trend->chart_area()->findChildren<QChartView*>())
                out << qobject_cast<QDateTimeAxis*>(view->chart()->axes(Qt::Horizontal).first());
            return out;
        };
        QCOMPARE(axes().size(), qsizetype(TrendWindow::pane_count));
        const auto axis_range = [&] {
            const QDateTimeAxis* axis = axes().first();
            return std::pair{axis->min().toMSecsSinceEpoch(), axis->max().toMSecsSinceEpoch()};
        };
        // Every pane's axis alike, its ticks a step apart at round local times.
        const auto check_axis = [&](qint64 newest) {
            const auto [from, to] = axis_range();
            for (const QDateTimeAxis* axis : axes()) {
                QCOMPARE(axis->min().toMSecsSinceEpoch(), from);
                QCOMPARE(axis->max().toMSecsSinceEpoch(), to);
                QCOMPARE(axis->tickCount(), ticks);
            }
            QCOMPARE(to - from, (ticks - 1) * step_ms);
            const QRegularExpression round(label_pattern);
            for (int i = 0; i < ticks; ++i) {
                const QDateTime at = QDateTime::fromMSecsSinceEpoch(from + i * step_ms);
                const QString label = at.toString(axes().first()->format());
                QVERIFY2(round.match(label).hasMatch(), qPrintable(label));
                QCOMPARE(at.time().msecsSinceStartOfDay() % step_ms, 0);
            }
            QVERIFY2(newest - from >= span_ms && newest < to,
                     qPrintable(QStringLiteral("from %1 ms before the newest point to %2 after")
                                    .arg(newest - from)
                                    .arg(to - newest)));
        };
        const auto shown_values = [&] {
            QList<double> out;
            for (const QPointF& p : trend->shown_points(TrendWindow::OutputVoltage))
                out << p.y();
            return out;
        };

        // Points two steps over the span before the newest (never shown), at
        // the span (always shown), and within it.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (qint64 ago : {span_ms + 2 * step_ms, span_ms, span_ms / 2, qint64(0)})
            trend->add(TrendPoint{now - ago, double(ago), 0, 0, "row"});
        trend->span_box()->setCurrentIndex(trend->span_box()->findData(span_minutes));
        QCOMPARE(trend->span_minutes(), span_minutes);
        check_axis(now);
        QTRY_COMPARE(shown_values(), (QList<double>{double(span_ms), double(span_ms / 2), 0}));

        // A point just before the axis's end keeps the axis; one at its end
        // moves it on by a step.
        const auto [from, to] = axis_range();
        trend->add(TrendPoint{to - 1, -1, 0, 0, "row"});
        QCOMPARE(axis_range(), (std::pair{from, to}));
        QTRY_COMPARE(shown_values().last(), -1);
        trend->add(TrendPoint{to, -2, 0, 0, "row"});
        QCOMPARE(axis_range(), (std::pair{from + step_ms, to + step_ms}));
        check_axis(to);
        QCOMPARE(shown_values().last(), -2);

        // Paused, the chart stands still while the points are kept; a span
        // chosen meanwhile ends at the step of the newest point shown before
        // the pause. Resumed, it shows what came.
        trend->pause_button()->click();
        QVERIFY(trend->paused());
        trend->add(TrendPoint{to + 5 * step_ms, -3, 0, 0, "row"});
        QCOMPARE(axis_range(), (std::pair{from + step_ms, to + step_ms}));
        QCOMPARE(shown_values().last(), -2);
        QCOMPARE(trend->history().points().back().output_voltage, -3.0);
        for (int other : TrendWindow::spans_minutes) {
            trend->set_span_minutes(other);
            QVERIFY(axis_range().second > to && axis_range().second <= to + 10 * 60'000);
        }
        trend->set_span_minutes(span_minutes);
        QCOMPARE(axis_range(), (std::pair{from + step_ms, to + step_ms}));
        trend->pause_button()->click();
        check_axis(to + 5 * step_ms);
        QCOMPARE(shown_values().last(), -3);

        // Closed, likewise: shown again, it draws what came meanwhile.
        trend->close();
        trend->add(TrendPoint{to + 6 * step_ms, -4, 0, 0, "row"});
        QCOMPARE(shown_values().last(), -3);
        w.status_tools().open_trend();
        QCOMPARE(w.status_tools().trend_window(), trend);
        QCOMPARE(shown_values().last(), -4);
        check_axis(to + 6 * step_ms);
    }

    // Tick by tick the chart changes only its newest piece of line; what it
    // draws so is what drawing the whole line anew draws, across the pieces'
    // boundaries and with columns of three or four points thinned.
    void the_line_drawn_tick_by_tick_is_the_line_drawn_whole()
    {
        WindowRig rig;
        TrendWindow* trend = shown_trend(rig.create());
        QVERIFY(trend);
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 60'000;
        // The value axes take in all that follows from the start.
        trend->add(TrendPoint{start, -1000, -1000, -1000, "row"});
        trend->add(TrendPoint{start + 250, 1000, 1000, 1000, "row"});
        std::uint32_t noise = 1;
        for (int i = 2; i < 240; ++i) {
            noise = noise * 1103515245u + 12345u;
            const double v = double(int(noise >> 16) % 1000);
            trend->add(TrendPoint{start + i * 250, v, -v, v / 100, "row"});
        }
        // The last point, the highest of its column, is drawn at the latest
        // when its column ends.
        trend->add(TrendPoint{start + 240 * 250, 999, 999, 999, "row"});
        const QPointF last(double(start + 240 * 250), 999);
        for (int pane = 0; pane < TrendWindow::pane_count; ++pane)
            QTRY_COMPARE(trend->shown_points(TrendWindow::Pane(pane)).last(), last);
        std::array<QList<QPointF>, TrendWindow::pane_count> drawn;
        for (int pane = 0; pane < TrendWindow::pane_count; ++pane)
            drawn[std::size_t(pane)] = trend->shown_points(TrendWindow::Pane(pane));
        QVERIFY(drawn[0].size() > 30 && drawn[0].size() < 120); // thinned, not emptied
        // Paused, the chart keeps its time axis: the same span drawn whole.
        trend->set_paused(true);
        trend->set_span_minutes(10);
        for (int pane = 0; pane < TrendWindow::pane_count; ++pane)
            QCOMPARE(trend->shown_points(TrendWindow::Pane(pane)), drawn[std::size_t(pane)]);
    }

    // The panes' plots start at one x whatever the widths of their value
    // labels, also after one pane's labels grow wider, so that one instant
    // lies at the same x in every pane.
    void the_panes_share_one_time_axis()
    {
        WindowRig rig;
        TrendWindow* trend = shown_trend(rig.create());
        QVERIFY(trend);
        const QList<QChartView*> views = trend->findChildren<QChartView*>();
        QCOMPARE(views.size(), qsizetype(TrendWindow::pane_count));
        const auto lined_up = [&views] {
            const QRectF first = views[0]->chart()->plotArea();
            return std::all_of(views.begin(), views.end(), [&first](const QChartView* view) {
                const QRectF area = view->chart()->plotArea();
                return std::abs(area.left() - first.left()) < 1 &&
                       std::abs(area.right() - first.right()) < 1;
            });
        };
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        trend->add(TrendPoint{now - 1000, 12.0, 250.0, 24.15, "row"});
        QTRY_VERIFY(lined_up());
        const qreal left = views[0]->chart()->plotArea().left();
        trend->add(TrendPoint{now, 12.0, -25000.0, 24.15, "row"});
        QTRY_VERIFY(lined_up() && views[0]->chart()->plotArea().left() > left);
    }

    // The finished part of each line is a picture drawn once; it must look
    // as the chart draws the same points as a series, when first drawn whole
    // and as finished columns are added to it tick by tick.
    void the_finished_line_looks_as_the_chart_draws_it()
    {
        WindowRig rig;
        TrendWindow* trend = shown_trend(rig.create());
        QVERIFY(trend);
        const QList<QChartView*> views = trend->chart_area()->findChildren<QChartView*>();
        QCOMPARE(views.size(), int(TrendWindow::pane_count));

        // Each pane drawn with its picture, then with the picture hidden and
        // the line it shows given to the chart as a series of its own.
        const auto compare_with_series = [&] {
            for (int pane = 0; pane < TrendWindow::pane_count; ++pane) {
                QChart* chart = views[pane]->chart();
                const QImage drawn = views[pane]->grab().toImage();
                QList<QGraphicsItem*> pictures;
                for (QGraphicsItem* item : chart->childItems()) {
                    if (item->type() == TrendWindow::finished_line_type)
                        pictures << item;
                }
                QCOMPARE(pictures.size(), 1);
                pictures[0]->hide();
                const QImage without = views[pane]->grab().toImage();
                auto* tail = qobject_cast<QLineSeries*>(chart->series().first());
                auto* whole = new QLineSeries(chart);
                whole->setPen(tail->pen());
                whole->replace(trend->shown_points(TrendWindow::Pane(pane)));
                chart->addSeries(whole);
                whole->attachAxis(chart->axes(Qt::Horizontal).first());
                whole->attachAxis(chart->axes(Qt::Vertical).first());
                const QImage expected = views[pane]->grab().toImage();
                chart->removeSeries(whole);
                delete whole;
                pictures[0]->show();
                QVERIFY2(drawn != without, "the picture shows nothing");
                QVERIFY2(drawn == expected, qPrintable(QStringLiteral("pane %1").arg(pane)));
            }
        };

        // A column of the ten-minute span holds about five of these points.
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 120'000;
        std::uint32_t noise = 7;
        const auto add = [&](int i) {
            noise = noise * 1103515245u + 12345u;
            const double v = double(int(noise >> 16) % 1000);
            trend->add(TrendPoint{start + i * 400, v, 1000 - v, v / 100, "row"});
        };
        trend->add(TrendPoint{start - 1, -100, -100, -100, "row"});
        trend->add(TrendPoint{start - 1, 1100, 1100, 1100, "row"});
        for (int i = 0; i < 200; ++i)
            add(i);
        trend->set_span_minutes(10); // drawn whole
        compare_with_series();
        // 40 s more, within the time axis: the tail hands its finished columns
        // over twice or more.
        for (int i = 200; i < 300; ++i)
            add(i);
        // The last point, the highest of its column, is drawn at the latest
        // when its column ends.
        trend->add(TrendPoint{start + 300 * 400, 1050, 1050, 1050, "row"});
        QTRY_COMPARE(trend->shown_points(TrendWindow::OutputVoltage).last().x(),
                     double(start + 300 * 400));
        compare_with_series();
    }

    void the_command_line_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("output");
        QTest::newRow("help") << QStringList{"--help"} << QStringLiteral("--record <FILE>");
        QTest::newRow("version") << QStringList{"--version"} << QStringLiteral("qrw418 1.0.0\n");
    }
    // --help and --version print and end without a display.
    void the_command_line()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, output);
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(QRW418_APP), arguments);
        QVERIFY(app.waitForFinished(20000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY2(QString::fromLocal8Bit(app.readAllStandardOutput()).contains(output),
                 qPrintable(app.readAllStandardError()));
    }

    void record_option_records_from_start_up()
    {
        sim::VirtualModule module;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("unattended.csv"));
        QProcess app;
        start_tool(app, module.device_path(), {QStringLiteral("--record"), path});
        QVERIFY(app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(lines_of(path).size() >= 3, 15000);
        app.kill(); // rows already written stay
        app.waitForFinished();
        const auto lines = lines_of(path);
        QCOMPARE(lines.first(), csv_line(status_csv_header()).toUtf8());
        QCOMPARE(header_rows(lines), 1);
        QCOMPARE(cell(lines[1], QStringLiteral("DC input (V)")), QStringLiteral("24.15"));
    }

#ifdef Q_OS_UNIX
    void a_request_to_end_closes_the_port_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("in_exchange");
        QTest::newRow("SIGTERM") << SIGTERM << false;
        QTest::newRow("SIGINT") << SIGINT << false;
        QTest::newRow("SIGHUP") << SIGHUP << false;
        // The module keeps silent, and the request comes as soon as it has
        // taken the first request off the line: inside the 400 ms wait.
        QTest::newRow("SIGTERM while waiting for a reply") << SIGTERM << true;
    }
    // A shutdown, `kill` or Ctrl-C in the terminal ends the program as a
    // confirmed exit does: the port is closed and its lock file removed, so
    // that the next start or another program finds the port free as it is.
    void a_request_to_end_closes_the_port()
    {
        QFETCH(int, signal);
        QFETCH(bool, in_exchange);
        sim::VirtualModule module;
        if (in_exchange)
            module.inject(sim::Fault::silence(), sim::FaultScope::every_request);
        QProcess app;
        start_tool(app, module.device_path());
        QVERIFY(app.waitForStarted());
        QVERIFY(module.wait_for_frames(1, 15s)); // polling: the port is open
        const QString lock = port_lock_file(module.device_path());
        QVERIFY2(!lock.isEmpty(), "no lock file for the open port");
        ::kill(pid_t(app.processId()), signal);
        QVERIFY(app.waitForFinished(10000));
        QVERIFY2(app.exitStatus() == QProcess::NormalExit && app.exitCode() == 0,
                 app.readAllStandardError().constData());
        QVERIFY2(!QFileInfo::exists(lock), qPrintable(lock));
    }
#endif
};

QTEST_MAIN(ToolsWindowTest)
#include "tst_tools_window.moc"
