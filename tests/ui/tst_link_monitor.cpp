// The link monitor window and the main window's context menu, offscreen,
// fed with frame events made here.

#include "tests/fixtures/window_rig.h"
#include "ui/link_monitor_table.h"
#include "ui/link_monitor_window.h"
#include "ui/monitor_row_delegate.h"

#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace qrw;
using namespace qrw::test;

namespace {

const QDateTime noon(QDate(2026, 3, 4), QTime(12, 0, 1, 250));

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

const QByteArray first_request = hex("010300000015 8405");

FrameEvent tx(const QByteArray& frame, int port = 1)
{
    FrameEvent e;
    e.direction = FrameEvent::Direction::Tx;
    e.time = noon;
    e.port = port;
    e.bytes = frame;
    return e;
}

FrameEvent rx(const QByteArray& reply, ExchangeOutcome outcome, std::optional<double> ms,
              const QByteArray& request = first_request)
{
    FrameEvent e;
    e.direction = FrameEvent::Direction::Rx;
    e.time = noon;
    e.port = 1;
    e.bytes = reply;
    e.request = request;
    e.outcome.outcome = outcome;
    e.reply_ms = ms;
    return e;
}

// A reply to a register read of `count` registers holding 0, 1, 2, ...
QByteArray register_reply(int count)
{
    QByteArray reply = hex("0103");
    reply.append(char(2 * count));
    for (int r = 0; r < count; ++r) {
        reply.append(char(0));
        reply.append(char(r));
    }
    reply.append(hex("0000")); // the monitor shows the judgement, it never re-judges
    return reply;
}

QStringList column(const LinkMonitorModel& model, int column)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.cell_text(row, column);
    return out;
}

// The area of the paint events a widget gets, in pixels.
class PaintedArea : public QObject {
public:
    explicit PaintedArea(QWidget* widget) { widget->installEventFilter(this); }
    qint64 pixels = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                pixels += qint64(r.width()) * r.height();
        return false;
    }
};

// What a widget looks like on screen.
QImage on_screen(QWidget* widget)
{
    const QRect area(widget->mapTo(widget->window(), QPoint()), widget->size());
    return widget->screen()
        ->grabWindow(widget->window()->winId(), area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// What the table's rows look like on screen, and drawn anew from scratch.
QImage rows_on_screen(QTableView& table)
{
    return on_screen(table.viewport());
}
QImage rows_drawn_anew(QTableView& table)
{
    return table.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Refreshes of the monitors the tests open, but where a test says otherwise.
constexpr auto quick_refresh = std::chrono::milliseconds(100);

// The window's link monitor, opened and on screen; null if it did not show.
LinkMonitorWindow* shown_monitor(MainWindow& w)
{
    w.show_link_monitor();
    LinkMonitorWindow* monitor = w.link_monitor();
    if (monitor)
        monitor->set_refresh_interval(quick_refresh);
    return monitor && QTest::qWaitForWindowExposed(monitor) ? monitor : nullptr;
}

} // namespace

class LinkMonitorTest : public QObject {
    Q_OBJECT
private slots:
    void rows_show_each_frame_and_mark_failures()
    {
        LinkMonitorModel model;
        model.frame_event(tx(first_request, 3));
        model.frame_event(rx(register_reply(21), ExchangeOutcome::Accepted, 105.26));
        model.frame_event(tx(first_request, 3));
        model.frame_event(rx({}, ExchangeOutcome::Timeout, std::nullopt)); // no reply

        QCOMPARE(column(model, LinkMonitorModel::Direction), (QStringList{"TX", "RX", "TX", "RX"}));
        QCOMPARE(model.cell_text(0, LinkMonitorModel::Time), QStringLiteral("12:00:01.250"));
        QCOMPARE(model.cell_text(0, LinkMonitorModel::Port), QStringLiteral("COM3"));
        QCOMPARE(model.cell_text(0, LinkMonitorModel::Frame),
                 QStringLiteral("01 03 00 00 00 15 84 05"));
        QCOMPARE(model.cell_text(1, LinkMonitorModel::ReplyTime), QStringLiteral("105.3"));
        // The time-out row has no bytes: address and function are the request's.
        QCOMPARE(model.cell_text(3, LinkMonitorModel::Frame), QString());
        QCOMPARE(model.cell_text(3, LinkMonitorModel::Address), QStringLiteral("1"));
        QCOMPARE(model.cell_text(3, LinkMonitorModel::Function), QStringLiteral("03"));
        QCOMPARE(model.cell_text(3, LinkMonitorModel::ReplyTime), QString());
        QVERIFY(!model.cell_text(3, LinkMonitorModel::Outcome).isEmpty());
        QCOMPARE(model.cell_text(0, LinkMonitorModel::Outcome), QStringLiteral("已发送"));

        // Only the failed row stands out, by icon as well as by colour.
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex outcome = model.index(row, LinkMonitorModel::Outcome);
            const bool failed = row == 3;
            QCOMPARE(model.data(outcome, Qt::DecorationRole).isValid(), failed);
            QCOMPARE(model.data(model.index(row, 0), Qt::ForegroundRole).isValid(), failed);
        }
        // A line of the saved file: the same cells, tab-separated.
        QCOMPARE(model.line(0).split('\t').size(), LinkMonitorModel::column_count);
        QCOMPARE(model.line(0).split('\t').at(LinkMonitorModel::Frame),
                 QStringLiteral("01 03 00 00 00 15 84 05"));
    }

    void keeps_the_last_frames_up_to_its_capacity()
    {
        LinkMonitorModel model(3);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        for (int port = 1; port <= 5; ++port)
            model.frame_event(tx(first_request, port));
        QCOMPARE(column(model, LinkMonitorModel::Port), (QStringList{"COM3", "COM4", "COM5"}));
        QCOMPARE(model.dropped(), 2u);
        QCOMPARE(removed.count(), 2);
        QCOMPARE(model.counters().requests, 5u); // counted, though no longer shown
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.dropped(), 0u);
        QCOMPARE(model.counters().requests, 0u);
        model.frame_event(tx(first_request, 6));
        QCOMPARE(column(model, LinkMonitorModel::Port), QStringList{"COM6"});
    }

    // A reply may share the port's whole read buffer: a kept row holds its
    // bytes alone, or 10,000 rows would hold thousands of read buffers.
    void rows_keep_their_bytes_alone()
    {
        LinkMonitorModel model;
        QByteArray buffer;
        buffer.reserve(16384);
        buffer.append(register_reply(21));
        model.frame_event(rx(buffer, ExchangeOutcome::Accepted, 100.0));
        QCOMPARE(model.event_at(0).bytes, register_reply(21));
        QVERIFY(model.event_at(0).bytes.capacity() < 1024);
    }

    // The table draws texts laid out once; they must still be the row's own
    // after the ring drops rows, a column is resized or the language changes.
    // The rows' time of day, written digit by digit, reads as the date-time
    // format "HH:mm:ss.zzz" gives it.
    void times_read_as_the_clock_format_gives_them()
    {
        for (const QTime& t : {QTime(0, 0), QTime(9, 5, 7, 4), QTime(12, 0, 1, 250),
                               QTime(23, 59, 59, 999), QTime(10, 10, 10, 10)}) {
            const QDateTime time(QDate(2026, 3, 4), t);
            QCOMPARE(clock_text(time), time.toString(QStringLiteral("HH:mm:ss.zzz")));
        }
        QCOMPARE(clock_text(QDateTime()), QString());
    }

    void drawn_texts_follow_the_rows()
    {
        LinkMonitorModel model(2);
        MonitorRowDelegate delegate(model);
        const QFont font;
        const auto drawn = [&](int row, int column, int width = 1000) {
            return delegate.laid_out(model.index(row, column), width, font, Qt::ElideRight).shown;
        };
        model.frame_event(tx(first_request, 1));
        model.frame_event(tx(first_request, 2));
        QCOMPARE(drawn(0, LinkMonitorModel::Port), QStringLiteral("COM1"));
        model.frame_event(tx(first_request, 3)); // COM1 is dropped
        QCOMPARE(drawn(0, LinkMonitorModel::Port), QStringLiteral("COM2"));
        QCOMPARE(drawn(1, LinkMonitorModel::Port), QStringLiteral("COM3"));

        const QString frame = model.cell_text(0, LinkMonitorModel::Frame);
        const QString narrow = drawn(0, LinkMonitorModel::Frame, 40);
        QVERIFY2(narrow.size() < frame.size() && narrow.endsWith(QChar(0x2026)),
                 qPrintable(narrow));
        QCOMPARE(drawn(0, LinkMonitorModel::Frame), frame);

        QCOMPARE(drawn(0, LinkMonitorModel::Outcome), QStringLiteral("已发送"));
        model.set_chinese(false);
        QCOMPARE(drawn(0, LinkMonitorModel::Outcome),
                 model.cell_text(0, LinkMonitorModel::Outcome));
        QVERIFY(drawn(0, LinkMonitorModel::Outcome) != QStringLiteral("已发送"));

        model.clear();
        model.frame_event(tx(first_request, 7));
        QCOMPARE(drawn(0, LinkMonitorModel::Port), QStringLiteral("COM7"));
    }

    // Plain ASCII cells are laid out from the font's own glyphs, the others
    // shaped: both must show the same text, cut off at the same place, drawn
    // in the same pixels.
    void plain_cells_look_as_shaped_text_does()
    {
        LinkMonitorModel model;
        MonitorRowDelegate delegate(model);
        const QFont font;
        model.frame_event(tx(first_request, 12));
        model.frame_event(rx(register_reply(21), ExchangeOutcome::Accepted, 105.26));
        const auto drawn = [&](const auto& draw) {
            QImage image(400, 40, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setFont(font);
            draw(painter);
            return image;
        };
        int placed = 0;
        for (int row = 0; row < model.rowCount(); ++row) {
            for (int column = 0; column < LinkMonitorModel::column_count; ++column) {
                for (int width : {1000, 150, 60}) {
                    const QString text = model.cell_text(row, column);
                    const auto& kept =
                        delegate.laid_out(model.index(row, column), width, font, Qt::ElideRight);
                    QCOMPARE(kept.shown,
                             QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
                    if (kept.glyphs.isEmpty())
                        continue;
                    ++placed;
                    QStaticText shaped(kept.shown);
                    shaped.setTextFormat(Qt::PlainText);
                    const QImage glyphs = drawn([&](QPainter& p) {
                        p.drawGlyphRun(QPointF(3, 5 + QFontMetricsF(font).ascent()), kept.glyphs);
                    });
                    const QImage reference =
                        drawn([&](QPainter& p) { p.drawStaticText(QPointF(3, 5), shaped); });
                    QVERIFY2(glyphs == reference, qPrintable(kept.shown));
                }
            }
        }
        QVERIFY(placed > 20);
    }

    void counters_tell_outcomes_reply_times_and_the_last_failure()
    {
        LinkCounters counters;
        const double times[] = {110.0, 100.0, 104.96, 300.0};
        for (double ms : times) {
            counters.add(tx(first_request));
            counters.add(rx(register_reply(21), ExchangeOutcome::Accepted, ms));
        }
        QCOMPARE(counters.median_tenths(), std::optional<std::int64_t>(1050));
        QCOMPARE(counters.worst_tenths(), std::optional<std::int64_t>(3000));
        QVERIFY(!counters.last_failure);

        counters.add(tx(first_request));
        FrameEvent bad = rx(register_reply(21), ExchangeOutcome::BadCrc, 106.0);
        bad.time = noon.addSecs(5);
        counters.add(bad);
        counters.add(tx(first_request));
        counters.add(rx({}, ExchangeOutcome::Timeout, std::nullopt));

        QCOMPARE(counters.requests, 6u);
        QCOMPARE(counters.accepted, 4u);
        QCOMPARE(counters.failures_of(ExchangeOutcome::BadCrc), 1u);
        QCOMPARE(counters.failures_of(ExchangeOutcome::Timeout), 1u);
        QCOMPARE(counters.failures_of(ExchangeOutcome::WrongLength), 0u);
        QVERIFY(counters.last_failure);
        QCOMPARE(counters.last_failure->outcome.outcome, ExchangeOutcome::Timeout);
        // An odd count of reply times: the middle one.
        QCOMPARE(counters.median_tenths(), std::optional<std::int64_t>(1060));
    }

    void pause_counts_without_showing()
    {
        LinkMonitorModel model;
        model.frame_event(tx(first_request));
        model.set_paused(true);
        model.frame_event(rx(register_reply(21), ExchangeOutcome::Accepted, 100.0));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.held_back(), 1u);
        QCOMPARE(model.counters().accepted, 1u);
        model.set_paused(false);
        model.frame_event(tx(first_request));
        QCOMPARE(model.rowCount(), 2);
    }

    void window_counts_saves_and_shows_registers()
    {
        WindowRig rig;
        MainWindow& w = rig.create();
        w.show_link_monitor();
        LinkMonitorWindow* monitor = w.link_monitor();
        QVERIFY(monitor);
        LinkMonitorModel& model = monitor->model();
        model.frame_event(tx(first_request));
        model.frame_event(rx(register_reply(21), ExchangeOutcome::Accepted, 104.0));
        model.frame_event(tx(first_request));
        model.frame_event(rx(hex("0183024113"), ExchangeOutcome::ExceptionReply, 20.0));

        // The counts follow at the next refresh.
        QTRY_VERIFY(monitor->counts_label()->text().contains(QStringLiteral("请求 2")));
        QVERIFY(monitor->last_failure_label()->text().contains(
            outcome_text(model.event_at(3).outcome, true)));

        // The registers of the accepted status reply: number and raw value.
        monitor->table()->selectRow(1);
        QCOMPARE(monitor->details()->rowCount(), 21);
        QCOMPARE(monitor->details()->item(20, 0)->text(), QStringLiteral("20"));
        QCOMPARE(monitor->details()->item(20, 1)->text(), QStringLiteral("20 (0x0014)"));
        // and what the window shows for it: register 3 is the DC input, 20
        // lights UP (0x10) and PRESET (0x04).
        QCOMPARE(monitor->details()->item(3, 2)->text(), QStringLiteral("0.03"));
        QCOMPARE(monitor->details()->item(20, 2)->text(), QStringLiteral("UP, PRESET"));
        QCOMPARE(monitor->details()->item(4, 2)->text(), QString());
        monitor->table()->selectRow(3);
        QCOMPARE(monitor->details()->rowCount(), 0);

        // Copy takes the selected rows; save writes every row shown.
        monitor->table()->selectRow(0);
        QCOMPARE(monitor->selected_lines(), model.line(0) + '\n');
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("frames.txt"));
        QVERIFY(monitor->save_to(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        QCOMPARE(lines.size(), 5); // four lines and the end of the last
        for (int row = 0; row < 4; ++row)
            QCOMPARE(lines[row], model.line(row));
        QVERIFY(lines[4].isEmpty());

        // A file that cannot be written is reported, not claimed as saved.
        QVERIFY(!monitor->save_to(dir.filePath(QStringLiteral("missing/frames.txt"))));
        QVERIFY(monitor->status_label()->text().contains(QStringLiteral("无法保存")));

        monitor->clear_button()->click();
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(monitor->counts_label()->text().contains(QStringLiteral("请求 0")));
    }

    // At the window's own size a failed row shows its icon in sight, whole
    // and before a time drawn whole, not its colour alone.
    void a_failed_row_shows_its_icon_in_sight()
    {
        WindowRig rig;
        LinkMonitorWindow* monitor = shown_monitor(rig.create());
        QVERIFY(monitor);
        LinkMonitorTable* table = monitor->table();
        LinkMonitorModel& model = monitor->model();
        model.frame_event(tx(first_request));
        model.frame_event(rx({}, ExchangeOutcome::Timeout, std::nullopt));
        QTRY_VERIFY(monitor->counts_label()->text().contains(QStringLiteral("超时 1")));

        const QRect rows = table->viewport()->rect();
        QStyleOptionViewItem option;
        option.initFrom(table->viewport());
        QStringList shown;
        for (int column = 0; column < LinkMonitorModel::column_count; ++column) {
            const QModelIndex cell = model.index(1, column);
            const QRect area = table->visualRect(cell);
            const QSize needed = table->itemDelegate()->sizeHint(option, cell);
            if (model.data(cell, Qt::DecorationRole).isValid() && rows.contains(area) &&
                needed.width() <= area.width())
                shown << model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        }
        QVERIFY2(!shown.isEmpty(), "no failure icon in sight");
    }

    // The rows of a tick are drawn together at the next refresh: the table
    // then draws again and follows the newest row, unless the operator
    // scrolled away from it.
    void the_table_follows_the_newest_row_at_each_refresh()
    {
        WindowRig rig;
        LinkMonitorWindow* monitor = shown_monitor(rig.create());
        QVERIFY(monitor);
        monitor->set_refresh_interval(LinkMonitorWindow::refresh_interval);
        QTableView* table = monitor->table();
        QScrollBar* bar = table->verticalScrollBar();
        const auto add_rows = [&](int count) {
            for (int i = 0; i < count; ++i)
                monitor->model().frame_event(tx(first_request));
        };

        add_rows(200);
        QTRY_VERIFY(!monitor->table()->holding());
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        QTRY_VERIFY(table->rowAt(table->viewport()->height() - 1) >= 190);

        bar->setValue(0); // the operator looks at the oldest rows
        add_rows(20);
        QTRY_VERIFY(!monitor->table()->holding());
        QCOMPARE(bar->value(), 0);
        QCOMPARE(monitor->model().rowCount(), 220);
    }

    // Following the newest row, a refresh draws the new rows, not the ones
    // already on screen.
    void a_refresh_draws_only_the_new_rows()
    {
        WindowRig rig;
        LinkMonitorWindow* monitor = shown_monitor(rig.create());
        QVERIFY(monitor);
        LinkMonitorTable* table = monitor->table();
        for (int i = 0; i < 200; ++i)
            monitor->model().frame_event(tx(first_request));
        QTRY_VERIFY(!table->holding());
        QTRY_COMPARE(rows_on_screen(*table), rows_drawn_anew(*table));

        PaintedArea painted(table->viewport());
        for (int i = 0; i < 4; ++i)
            monitor->model().frame_event(tx(first_request, 2));
        QTRY_VERIFY(painted.pixels > 0);
        const qint64 four_rows = 4LL * table->rowHeight(0) * table->viewport()->width();
        QVERIFY2(painted.pixels <= four_rows, qPrintable(QString::number(painted.pixels)));
        QCOMPARE(table->rowAt(table->viewport()->height() - 1), 203);
        QTRY_COMPARE(rows_on_screen(*table), rows_drawn_anew(*table));
    }

    // The scroll bar draws only where its handle was and is:
    // after its handle shrank refresh by refresh, it must look as a plain
    // scroll bar drawn whole.
    void the_scroll_bar_looks_as_a_plain_one()
    {
        WindowRig rig;
        LinkMonitorWindow* monitor = shown_monitor(rig.create());
        QVERIFY(monitor);
        LinkMonitorTable* table = monitor->table();
        QScrollBar* bar = table->verticalScrollBar();
        QWidget plain_window;
        QScrollBar plain(Qt::Vertical, &plain_window);
        for (int rows : {40, 4, 4, 4, 4}) {
            for (int i = 0; i < rows; ++i)
                monitor->model().frame_event(tx(first_request));
            QTRY_VERIFY(!table->holding());
            QTRY_COMPARE(bar->value(), bar->maximum());
        }
        QVERIFY(bar->height() > 2 * 64);
        plain.setRange(bar->minimum(), bar->maximum());
        plain.setPageStep(bar->pageStep());
        plain.setSingleStep(bar->singleStep());
        plain.setValue(bar->value());
        plain.resize(bar->size());
        plain.setPalette(bar->palette());
        QApplication::processEvents();
        QCOMPARE(on_screen(bar), plain.grab().toImage().convertToFormat(QImage::Format_RGB32));
    }

    // Assistive tools see the rows as a table of cells, and the keyboard
    // moves through them, as in any table view.
    void rows_are_a_table_for_keys_and_assistive_tools()
    {
        WindowRig rig;
        LinkMonitorWindow* monitor = shown_monitor(rig.create());
        QVERIFY(monitor);
        LinkMonitorTable* table = monitor->table();
        for (int port = 1; port <= 3; ++port)
            monitor->model().frame_event(tx(first_request, port));
        QTRY_VERIFY(!table->holding());

        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(table);
        QVERIFY(shown && shown->tableInterface());
        QCOMPARE(shown->role(), QAccessible::Table);
        QCOMPARE(shown->tableInterface()->rowCount(), 3);
        QAccessibleInterface* cell = shown->tableInterface()->cellAt(1, LinkMonitorModel::Port);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("COM2"));

        table->setFocus();
        table->selectRow(0);
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex().row(), 1);
        QCOMPARE(monitor->selected_lines(), monitor->model().line(1) + '\n');
    }

    // Rows added at the end and dropped from the front at the capacity move
    // and draw only what changed; the picture and the scroll range must be
    // the same as a table drawn from scratch has.
    void rows_drawn_in_part_match_a_whole_drawing_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("added");
        QTest::addColumn<bool>("follow");
        QTest::newRow("first rows") << 100 << 3 << 4 << true;
        QTest::newRow("following") << 100 << 40 << 4 << true;
        QTest::newRow("scrolled away") << 100 << 40 << 4 << false;
        QTest::newRow("full, following") << 30 << 30 << 4 << true;
        QTest::newRow("full, scrolled away") << 30 << 30 << 4 << false;
        QTest::newRow("full, a screenful dropped") << 30 << 30 << 25 << true;
    }
    void rows_drawn_in_part_match_a_whole_drawing()
    {
        QFETCH(int, capacity);
        QFETCH(int, before);
        QFETCH(int, added);
        QFETCH(bool, follow);
        LinkMonitorModel model(capacity);
        int port = 0;
        const auto add = [&](int count) {
            for (int i = 0; i < count; ++i)
                model.frame_event(++port % 3 ? tx(first_request, port)
                                             : rx({}, ExchangeOutcome::Timeout, std::nullopt));
        };
        QWidget window;
        LinkMonitorTable table(&window);
        table.setModel(&model);
        table.setItemDelegate(new MonitorRowDelegate(model, &table));
        table.setShowGrid(false);
        table.resize(500, 240);
        // A plain view of the same rows, laid out in full at every change.
        QTableView plain(&window);
        plain.setModel(&model);
        plain.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        plain.verticalHeader()->setDefaultSectionSize(table.verticalHeader()->defaultSectionSize());
        plain.verticalHeader()->hide();
        plain.setGeometry(0, 250, 500, 240);
        window.resize(500, 490);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        add(before);
        QTRY_COMPARE(rows_on_screen(table), rows_drawn_anew(table));
        table.verticalScrollBar()->setValue(follow ? table.verticalScrollBar()->maximum() : 2);
        QTRY_COMPARE(rows_on_screen(table), rows_drawn_anew(table));

        table.hold();
        add(added);
        table.release();
        if (follow)
            table.scrollToBottom();
        QTRY_COMPARE(rows_on_screen(table), rows_drawn_anew(table));
        QTRY_COMPARE(table.verticalScrollBar()->maximum(), plain.verticalScrollBar()->maximum());
        QCOMPARE(table.verticalScrollBar()->value(),
                 follow ? table.verticalScrollBar()->maximum() : 2);
    }

    // Cells that look alike are copied from an image of the first one drawn,
    // and times that differ are drawn over the image of the start they
    // share ("12:00:01."): the copies must be the pixels drawing gives,
    // through a selection, the focus, a failed row's icon and colours, and a
    // change of language, font or palette.
    void copied_cells_look_as_drawn_cells()
    {
        LinkMonitorModel model;
        // Times 97 ms apart, from 12:00:01.250 into the next second.
        int row = 0;
        const auto at = [&row](FrameEvent event) {
            event.time = noon.addMSecs(97 * row++);
            return event;
        };
        // A request, its reply and a time-out.
        const auto add_rows = [&] {
            model.frame_event(at(tx(first_request, 3)));
            model.frame_event(at(rx(register_reply(21), ExchangeOutcome::Accepted, 105.26)));
            model.frame_event(at(rx({}, ExchangeOutcome::Timeout, std::nullopt)));
        };
        for (int i = 0; i < 3; ++i)
            add_rows();
        QWidget window;
        LinkMonitorTable table(&window);
        table.setModel(&model);
        auto* delegate = new MonitorRowDelegate(model, &table);
        table.setItemDelegate(delegate);
        table.setShowGrid(false);
        table.setSelectionBehavior(QAbstractItemView::SelectRows);
        table.resize(700, 300);
        window.resize(700, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The reference: every cell drawn.
        const auto drawn_directly = [&] {
            delegate->set_copying(false);
            const QImage image = rows_drawn_anew(table);
            delegate->set_copying(true);
            return image;
        };
        const auto same_as_drawn = [&] {
            // New rows, with new times: a time's start is kept at its
            // second sight, and the rows of the same second are drawn from
            // it.
            add_rows();
            table.scrollToBottom();
            table.viewport()->repaint();
            const QImage first_screen = rows_on_screen(table);
            const quint64 copied = delegate->cells_copied();
            table.viewport()->repaint();
            const QImage screen = rows_on_screen(table);
            if (delegate->cells_copied() <= copied || screen != first_screen)
                return false;
            return screen == drawn_directly();
        };
        QVERIFY2(same_as_drawn(), "rows");
        QVERIFY(delegate->cells_from_start() > 0);
        table.setFocus();
        // Rows in sight once the next three come.
        table.selectRow(model.rowCount() - 2);
        QVERIFY2(same_as_drawn(), "a selected row with the focus");
        table.selectRow(model.rowCount() - 1);
        QVERIFY2(same_as_drawn(), "a selected failed row");
        model.set_chinese(false);
        QVERIFY2(same_as_drawn(), "English");
        QFont bigger = table.font();
        bigger.setPointSize(bigger.pointSize() + 3);
        table.setFont(bigger);
        QVERIFY2(same_as_drawn(), "a larger font");
        QPalette dark = table.palette();
        dark.setColor(QPalette::Base, QColor(40, 40, 60));
        dark.setColor(QPalette::Text, Qt::yellow);
        dark.setColor(QPalette::Highlight, Qt::darkGreen);
        table.setPalette(dark);
        QVERIFY2(same_as_drawn(), "another palette");
        table.setColumnWidth(LinkMonitorModel::Port, 30);
        QVERIFY2(same_as_drawn(), "a narrower column");
    }

    // The counts lines draw their numbers and the words between them apart:
    // each must look as a label with its text does, in either language.
    void counts_lines_look_as_labels_do()
    {
        WindowRig rig;
        LinkMonitorWindow* monitor = shown_monitor(rig.create());
        QVERIFY(monitor);
        LinkMonitorModel& model = monitor->model();
        for (int i = 0; i < 12; ++i) {
            model.frame_event(tx(first_request));
            model.frame_event(rx(register_reply(21), ExchangeOutcome::Accepted, 100.0 + i * 1.37));
        }
        model.frame_event(rx({}, ExchangeOutcome::Timeout, std::nullopt));
        QWidget plain_window;
        QLabel plain(&plain_window);
        for (bool chinese : {true, false}) {
            monitor->retranslate(chinese);
            for (QLabel* line : {monitor->counts_label(), monitor->reply_times_label()}) {
                QVERIFY(line->text().contains(QRegularExpression("[0-9]{2}")));
                plain.setText(line->text());
                plain.setFont(line->font());
                plain.setPalette(line->palette());
                plain.resize(line->size());
                QCOMPARE(line->grab().toImage(), plain.grab().toImage());
            }
        }
        // A new count repaints only what changed: the line on screen is then
        // the line drawn whole.
        for (int i = 0; i < 90; ++i) { // 9 to 10 to 100 requests: the pieces move
            model.frame_event(tx(first_request));
            model.frame_event(rx(register_reply(21), ExchangeOutcome::Accepted, 90.0 + i * 0.73));
            if (i % 30 == 0 || i == 89) {
                QTRY_VERIFY(monitor->counts_label()->text().contains(QString::number(13 + i)));
                for (QLabel* line : {monitor->counts_label(), monitor->reply_times_label()}) {
                    QApplication::processEvents();
                    const QImage partly = on_screen(line);
                    line->repaint();
                    QCOMPARE(partly, on_screen(line));
                }
            }
        }
    }

    void ctrl_l_opens_the_monitor_in_the_window_language()
    {
        WindowRig rig;
        MainWindow& w = rig.create();
        w.Load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QMenu& menu = w.menu().menu();
        QAction* entry = menu.actions().first(); // the first entry
        QCOMPARE(entry->text(), QStringLiteral("通讯监视…"));

        // Ctrl+L with the menu closed opens the monitor.
        QTest::keyClick(&w, Qt::Key_L, Qt::ControlModifier);
        QTRY_VERIFY(w.link_monitor());
        LinkMonitorWindow* monitor = w.link_monitor();
        QCOMPARE(monitor->windowTitle(), QStringLiteral("通讯监视 - QRW418"));
        // A selected reply whose register 20 lights no input.
        QByteArray reply = register_reply(21);
        reply[3 + 2 * 20 + 1] = 0;
        monitor->model().frame_event(tx(first_request));
        monitor->model().frame_event(rx(reply, ExchangeOutcome::Accepted, 1.0));
        monitor->table()->selectRow(1);
        QCOMPARE(monitor->details()->item(20, 2)->text(), QStringLiteral("无输入"));
        QCOMPARE(monitor->details()->accessibleName(), QStringLiteral("所选应答的寄存器"));

        choose_english(w);
        QCOMPARE(monitor->details()->item(20, 2)->text(), QStringLiteral("no input on"));
        QCOMPARE(monitor->details()->accessibleName(),
                 QStringLiteral("Registers of the selected reply"));
        QCOMPARE(entry->text(), QStringLiteral("Link monitor…"));
        QCOMPARE(monitor->windowTitle(), QStringLiteral("Link monitor - QRW418"));
        QCOMPARE(monitor->pause_button()->text(), QStringLiteral("Pause"));
        QCOMPARE(monitor->model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Time"));

        // A calibration disables the main window, not the monitor.
        w.set_window_enabled(false);
        QVERIFY(monitor->isEnabled());
        QVERIFY(monitor->pause_button()->isEnabled());
        w.set_window_enabled(true);

        // Opening again brings the same window; closing it ends it.
        w.show_link_monitor();
        QCOMPARE(w.link_monitor(), monitor);
        monitor->close();
        QTRY_VERIFY(!w.link_monitor());
    }
};

QTEST_MAIN(LinkMonitorTest)
#include "tst_link_monitor.moc"
