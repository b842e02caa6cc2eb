// The CSV file writer and the trend window's point history, without a window.

#include "monitor/status_sample.h"
#include "ui/status_recorder.h"
#include "ui/trend_history.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <csignal>
#include <ctime>
#include <sys/resource.h>

using namespace qrw;

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Lowers the largest file this process may write, as a full disk would
// refuse further bytes; restores the limit when it goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved_;
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// Sets the process's time zone (TZ) for as long as it lives, then restores
// the one before.
class TimeZoneSetting {
public:
    explicit TimeZoneSetting(const QByteArray& zone)
        : had_(qEnvironmentVariableIsSet("TZ")), saved_(qgetenv("TZ"))
    {
        set(zone);
    }
    ~TimeZoneSetting()
    {
        if (had_)
            qputenv("TZ", saved_);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    static void set(const QByteArray& zone)
    {
        qputenv("TZ", zone);
        ::tzset();
    }

private:
    bool had_;
    QByteArray saved_;
};

TrendPoint point_at(qint64 ms)
{
    return TrendPoint{ms, double(ms), 0, 0, QByteArray::number(ms)};
}

} // namespace

class StatusRecorderTest : public QObject {
    Q_OBJECT
private slots:
    // Tick after tick the rows are the sample's cells joined, whether the
    // time stays in its minute or leaves it (forwards, backwards, over a day,
    // over a change of the offset from UTC) and whether a value changed.
    void rows_are_the_samples_cells_joined()
    {
        const QTimeZone berlin("Europe/Berlin");
        const QDateTime local(QDate(2024, 12, 31), QTime(23, 58, 59, 5));
        const QDateTime before_change(QDate(2024, 3, 31), QTime(1, 59, 58, 900), berlin);
        struct Tick {
            QDateTime time;
            int port;
            std::uint16_t vout; // the register, and the value decoded from it
        };
        QList<Tick> ticks{
            {local, 1, 0},
            {local.addMSecs(500), 1, 0},
            {local.addMSecs(995), 1, 0},    // the next second, 23:59:00.000
            {local.addMSecs(1495), 2, 0},   // read elsewhere
            {local.addMSecs(1995), 2, 250}, // a register changes
            {local.addMSecs(60'994), 2, 250},
            {local.addMSecs(60'995), 2, 250}, // the next year
            {local.addMSecs(1000), 2, 250},   // the clock went back
            {local.toUTC().addMSecs(1200), 2, 250},
            {local.addMSecs(1200), 1, 250},
        };
        if (berlin.isValid()) {
            for (int ms : {0, 1099, 1100, 1600}) // 01:59:59.999 +01:00, then 03:00 +02:00
                ticks.append({before_change.addMSecs(ms), 3, 7});
            // 02:30 +02:00, then an hour later 02:30 +01:00 in the same minute
            const qint64 summer_half_past =
                QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC).toMSecsSinceEpoch();
            for (qint64 ms : {0, 3'600'500})
                ticks.append({QDateTime::fromMSecsSinceEpoch(summer_half_past + ms, berlin), 3, 7});
        }
        StatusRowMaker maker;
        StatusSample sample;
        for (const Tick& tick : ticks) {
            sample.time = tick.time;
            sample.port = tick.port;
            sample.first[0] = tick.vout;
            sample.values.output_voltage = Decimal{tick.vout, 1};
            QCOMPARE(maker.row(sample), csv_line(status_csv_cells(sample)).toUtf8());
            QCOMPARE(maker.row_ms(), tick.time.toMSecsSinceEpoch());
        }
    }

    // A local time's milliseconds since the epoch are worked out from the
    // offset the row before had, unless the offset has changed since: across
    // daylight saving's start and end (where an hour's wall times come
    // twice) and when the machine's time zone changes, with or without a
    // change of daylight saving and within the same local hour.
    void local_rows_keep_their_time_across_changes_of_the_offset()
    {
        const TimeZoneSetting zone("CET-1CEST,M3.5.0,M10.5.0/3");
        const auto utc = [](int month, int day, int hour, int minute, int ms) {
            return QDateTime(QDate(2024, month, day), QTime(hour, minute), Qt::UTC)
                .addMSecs(ms)
                .toMSecsSinceEpoch();
        };
        struct Tick {
            qint64 at_ms;
            QByteArray zone; // set before the tick, when not empty
            QByteArray local;
        };
        const QList<Tick> ticks{
            {utc(3, 31, 0, 59, 59'400), {}, "2024-03-31T01:59:59.400"},
            {utc(3, 31, 0, 59, 59'900), {}, "2024-03-31T01:59:59.900"},
            {utc(3, 31, 1, 0, 400), {}, "2024-03-31T03:00:00.400"},
            {utc(3, 31, 1, 0, 900), {}, "2024-03-31T03:00:00.900"},
            {utc(10, 27, 0, 30, 0), {}, "2024-10-27T02:30:00.000"},
            {utc(10, 27, 0, 59, 59'900), {}, "2024-10-27T02:59:59.900"},
            {utc(10, 27, 1, 0, 400), {}, "2024-10-27T02:00:00.400"},
            {utc(10, 27, 1, 30, 0), {}, "2024-10-27T02:30:00.000"},
            {utc(10, 27, 1, 30, 500), {}, "2024-10-27T02:30:00.500"},
            {utc(6, 1, 11, 10, 0), "<+01>-1", "2024-06-01T12:10:00.000"},
            {utc(6, 1, 11, 10, 500), "<+0130>-1:30", "2024-06-01T12:40:00.500"},
            {utc(6, 1, 11, 11, 0), "EST5EDT,M3.2.0,M11.1.0", "2024-06-01T07:11:00.000"},
            {utc(6, 1, 11, 11, 500), {}, "2024-06-01T07:11:00.500"},
            {utc(1, 1, 0, 0, -500), {}, "2023-12-31T18:59:59.500"},
        };
        StatusRowMaker maker;
        StatusSample sample;
        for (const Tick& tick : ticks) {
            if (!tick.zone.isEmpty())
                TimeZoneSetting::set(tick.zone);
            sample.time = QDateTime::fromMSecsSinceEpoch(tick.at_ms, Qt::LocalTime);
            QCOMPARE(sample.time.toString(Qt::ISODateWithMs).toUtf8(), tick.local);
            QCOMPARE(maker.row(sample), csv_line(status_csv_cells(sample)).toUtf8());
            QCOMPARE(maker.row_ms(), tick.at_ms);
        }
    }

    void appends_and_writes_the_header_only_into_an_empty_file_data()
    {
        QTest::addColumn<QByteArray>("before"); // null: no file
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("new file") << QByteArray() << QByteArray("h1,h2\nr,1\nr,2\n");
        QTest::newRow("empty file") << QByteArray("") << QByteArray("h1,h2\nr,1\nr,2\n");
        QTest::newRow("earlier recording kept")
            << QByteArray("h1,h2\nold,0\n") << QByteArray("h1,h2\nold,0\nr,1\nr,2\n");
        // A row cut short (a full disk) is closed, so the next row stands on
        // its own line.
        QTest::newRow("last row cut short")
            << QByteArray("h1,h2\nold,0\nol") << QByteArray("h1,h2\nold,0\nol\nr,1\nr,2\n");
    }
    void appends_and_writes_the_header_only_into_an_empty_file()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rec.csv"));
        if (!before.isNull())
            put(path, before);

        StatusRecorder recorder;
        QVERIFY(!recorder.start(path, QStringLiteral("h1,h2")));
        QVERIFY(recorder.recording());
        QVERIFY(!recorder.append("r,1"));
        // Each row is in the file as soon as it is written.
        QVERIFY(contents(path).endsWith("r,1\n"));
        QVERIFY(!recorder.append("r,2"));
        recorder.stop();
        QCOMPARE(contents(path), after);
        QCOMPARE(recorder.rows_written(), 2u);
    }

    void a_file_changed_under_the_recorder_stops_it_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("kind");
        enum { remove, rename_away, replace, read_only };
        QTest::newRow("removed") << int(remove) << int(RecordError::Kind::Removed);
        QTest::newRow("renamed") << int(rename_away) << int(RecordError::Kind::Removed);
        QTest::newRow("replaced by another file")
            << int(replace) << int(RecordError::Kind::Removed);
        QTest::newRow("made read-only") << int(read_only) << int(RecordError::Kind::ReadOnly);
    }
    void a_file_changed_under_the_recorder_stops_it()
    {
        QFETCH(int, change);
        QFETCH(int, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rec.csv"));
        StatusRecorder recorder;
        QVERIFY(!recorder.start(path, QStringLiteral("h")));
        QVERIFY(!recorder.append("r,1"));

        switch (change) {
        case 0:
            QVERIFY(QFile::remove(path));
            break;
        case 1:
            QVERIFY(QFile::rename(path, path + QStringLiteral(".old")));
            break;
        case 2:
            QVERIFY(QFile::rename(path, path + QStringLiteral(".old")));
            put(path, "other\n");
            break;
        case 3:
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
            break;
        }
        const auto error = recorder.append("r,2");
        QVERIFY(error);
        QCOMPARE(int(error->kind), kind);
        QVERIFY(!recorder.recording());
        QVERIFY(!recorder.append("r,3")); // stopped: nothing more is written
        QCOMPARE(recorder.rows_written(), 1u);
        if (change == 2)
            QCOMPARE(contents(path), QByteArray("other\n"));
    }

    void a_refused_write_stops_recording_with_the_systems_reason()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rec.csv"));
        StatusRecorder recorder;
        QVERIFY(!recorder.start(path, QStringLiteral("header")));
        QVERIFY(!recorder.append("row,1"));
        {
            // Room for one more row and half of the next.
            const FileSizeLimit full(rlim_t(QFile(path).size()) + 6 + 3);
            QVERIFY(!recorder.append("row,2"));
            const auto error = recorder.append("row,3");
            QVERIFY(error);
            QCOMPARE(error->kind, RecordError::Kind::Write);
            QVERIFY(!error->detail.isEmpty());
            QVERIFY(!recorder.recording());
        }
        // Recording again after room was made: the cut row is closed and no
        // second header is written.
        QVERIFY(!recorder.start(path, QStringLiteral("header")));
        QVERIFY(!recorder.append("row,4"));
        recorder.stop();
        QCOMPARE(contents(path), QByteArray("header\nrow,1\nrow,2\nrow\nrow,4\n"));
    }

    void a_file_that_cannot_take_the_header_does_not_record()
    {
        StatusRecorder recorder;
        auto error = recorder.start(QStringLiteral("/dev/full"), QStringLiteral("header"));
        QVERIFY(error);
        QCOMPARE(error->kind, RecordError::Kind::Open);
        QVERIFY(!error->detail.isEmpty());
        QVERIFY(!recorder.recording());

        QTemporaryDir dir;
        error =
            recorder.start(dir.filePath(QStringLiteral("missing/rec.csv")), QStringLiteral("h"));
        QVERIFY(error);
        QCOMPARE(error->kind, RecordError::Kind::Open);
        QVERIFY(!recorder.recording());
    }

    // The trend's history keeps at most 7,200 points and at most an hour.
    void history_is_bounded_by_count_and_age()
    {
        TrendHistory history;
        for (qint64 i = 0; i < 7300; ++i)
            history.add(point_at(i * 100)); // 100 ms apart: the count binds
        QCOMPARE(history.points().size(), TrendHistory::capacity);
        QCOMPARE(history.points().front().at_ms, 100 * 100);
        QCOMPARE(history.points().back().at_ms, 7299 * 100);

        TrendHistory slow;
        for (qint64 i = 0; i < 100; ++i)
            slow.add(point_at(i * 60'000)); // a minute apart: the hour binds
        QCOMPARE(slow.points().size(), 61u);
        QCOMPARE(slow.points().front().at_ms, 39 * 60'000);
    }

    void history_stays_in_time_order_when_the_clock_goes_back()
    {
        TrendHistory history;
        for (qint64 t : {1000, 1500, 2000, 2500})
            history.add(point_at(t));
        history.add(point_at(1700));
        QCOMPARE(history.points().size(), 3u);
        QCOMPARE(history.points().back().at_ms, 1700);
        QCOMPARE(history.range(1000, 1600), (std::pair<std::size_t, std::size_t>{0, 2}));
        QCOMPARE(history.range(1501, 1699), (std::pair<std::size_t, std::size_t>{2, 2}));
        QCOMPARE(history.range(0, 5000), (std::pair<std::size_t, std::size_t>{0, 3}));
    }

    // The trend's time axis for a span and the newest point's time (UTC), as
    // the labels of its ticks read on the local clock of the zone (TZ).
    void time_axis_ticks_at_round_local_times_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("span_minutes");
        QTest::addColumn<QString>("newest");
        QTest::addColumn<QString>("labels");
        const QByteArray utc = "UTC0";
        const QByteArray nepal = "<+0545>-5:45";
        const QByteArray central_europe = "CET-1CEST,M3.5.0,M10.5.0/3";
        QTest::newRow("1 min: 10 s steps")
            << utc << 1 << "2026-03-10T16:08:43.250Z"
            << "16:07:40 16:07:50 16:08:00 16:08:10 16:08:20 16:08:30 16:08:40 16:08:50";
        QTest::newRow("10 min: 2 min steps")
            << utc << 10 << "2026-03-10T16:08:43.250Z"
            << "15:58:00 16:00:00 16:02:00 16:04:00 16:06:00 16:08:00 16:10:00";
        QTest::newRow("60 min: 10 min steps")
            << utc << 60 << "2026-03-10T16:08:43.250Z"
            << "15:00:00 15:10:00 15:20:00 15:30:00 15:40:00 15:50:00 16:00:00 16:10:00";
        QTest::newRow("a point at a step's start lies in the last step")
            << utc << 10 << "2026-03-10T16:10:00.000Z"
            << "16:00:00 16:02:00 16:04:00 16:06:00 16:08:00 16:10:00 16:12:00";
        QTest::newRow("offset of 5:45, 10 min")
            << nepal << 10 << "2026-03-10T10:23:43.250Z"
            << "15:58:00 16:00:00 16:02:00 16:04:00 16:06:00 16:08:00 16:10:00";
        QTest::newRow("offset of 5:45, 60 min")
            << nepal << 60 << "2026-03-10T10:23:43.250Z"
            << "15:00:00 15:10:00 15:20:00 15:30:00 15:40:00 15:50:00 16:00:00 16:10:00";
        QTest::newRow("across the end of daylight saving")
            << central_europe << 10 << "2026-10-25T01:03:10.000Z"
            << "02:52:00 02:54:00 02:56:00 02:58:00 02:00:00 02:02:00 02:04:00";
        QTest::newRow("across the start of daylight saving")
            << central_europe << 60 << "2026-03-29T01:05:00.000Z"
            << "01:00:00 01:10:00 01:20:00 01:30:00 01:40:00 01:50:00 03:00:00 03:10:00";
    }
    void time_axis_ticks_at_round_local_times()
    {
        QFETCH(QByteArray, zone);
        QFETCH(int, span_minutes);
        QFETCH(QString, newest);
        QFETCH(QString, labels);
        const TimeZoneSetting setting(zone);
        const qint64 newest_ms =
            QDateTime::fromString(newest, Qt::ISODateWithMs).toMSecsSinceEpoch();
        const TimeAxis axis = time_axis(span_minutes, newest_ms);
        QStringList ticks;
        for (int i = 0; i < axis.ticks(); ++i)
            ticks << QDateTime::fromMSecsSinceEpoch(axis.from_ms + i * axis.step_ms)
                         .toString(QStringLiteral("HH:mm:ss"));
        QCOMPARE(ticks.join(u' '), labels);
        QCOMPARE(axis.to_ms - axis.from_ms, axis.intervals * axis.step_ms);
        // At least the span before the newest point, which lies in the last
        // step.
        QVERIFY(newest_ms - axis.from_ms >= span_minutes * 60'000);
        QVERIFY(newest_ms >= axis.to_ms - axis.step_ms && newest_ms < axis.to_ms);
        // Later points keep the axis until one reaches its end, which moves
        // it on by a step.
        QCOMPARE(time_axis(span_minutes, axis.to_ms - 1), axis);
        TimeAxis next = axis;
        next.from_ms += axis.step_ms;
        next.to_ms += axis.step_ms;
        QCOMPARE(time_axis(span_minutes, axis.to_ms), next);
    }

    // Every time on an axis falls in the column whose start is at or before
    // it and whose successor's start is after it, for widths that do not
    // divide the span; times off the axis count to its end columns.
    void time_columns_cover_the_axis_without_gaps_or_overlaps()
    {
        for (int columns : {1, 3, 7, 640, 1500}) {
            const TimeColumns axis{1000, 2000, columns};
            for (qint64 t = 1000; t <= 2000; ++t) {
                const int c = axis.column_of(t);
                QVERIFY2(c >= 0 && c < columns, qPrintable(QString::number(t)));
                QVERIFY2(axis.start_ms(c) <= t && t < axis.start_ms(c + 1),
                         qPrintable(
                             QStringLiteral("%1 px, t %2, column %3").arg(columns).arg(t).arg(c)));
            }
            QCOMPARE(axis.column_of(0), 0);
            QCOMPARE(axis.column_of(5000), columns - 1);
            QCOMPARE(axis.start_ms(0), 1000);
        }
        // 1000 ms over 3 px: 1000..1333, 1334..1666, 1667..2000.
        const TimeColumns three{1000, 2000, 3};
        QCOMPARE(three.start_ms(1), 1334);
        QCOMPARE(three.start_ms(2), 1667);
        QCOMPARE(three.column_of(1333), 0);
        QCOMPARE(three.column_of(1667), 2);
    }

    // (time, value) in; the points drawn out, on an axis of 0..999 ms over
    // 10 columns of 100 ms.
    void thinning_keeps_each_columns_lowest_and_highest_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<QList<QPointF>>("drawn");
        QTest::newRow("one or two a column: all") << QList<QPointF>{{10, 1}, {20, 2}, {150, 3}}
                                                  << QList<QPointF>{{10, 1}, {20, 2}, {150, 3}};
        QTest::newRow("high before low") << QList<QPointF>{{10, 5}, {20, 9}, {30, 1}, {40, 6}}
                                         << QList<QPointF>{{20, 9}, {30, 1}};
        QTest::newRow("low before high") << QList<QPointF>{{10, 5}, {20, 1}, {30, 9}, {40, 6}}
                                         << QList<QPointF>{{20, 1}, {30, 9}};
        QTest::newRow("a one-tick spike stays")
            << QList<QPointF>{{10, 0}, {20, 0}, {30, 100}, {40, 0}, {50, 0}}
            << QList<QPointF>{{10, 0}, {30, 100}};
        QTest::newRow("flat column: one point")
            << QList<QPointF>{{10, 3}, {20, 3}, {30, 3}} << QList<QPointF>{{10, 3}};
        QTest::newRow("each column on its own")
            << QList<QPointF>{{10, 1}, {20, 2}, {30, 3}, {110, 6}, {120, 5}, {130, 4}, {990, 7}}
            << QList<QPointF>{{10, 1}, {30, 3}, {110, 6}, {130, 4}, {990, 7}};
    }
    void thinning_keeps_each_columns_lowest_and_highest()
    {
        QFETCH(QList<QPointF>, points);
        QFETCH(QList<QPointF>, drawn);
        TrendHistory history;
        for (const QPointF& p : points)
            history.add(TrendPoint{qint64(p.x()), p.y(), -p.y(), 0, "row"});
        QList<QPointF> out{{-1, -1}}; // appended to
        history.thin(0, history.points().size(), TimeColumns{0, 999, 10},
                     &TrendPoint::output_voltage, out);
        QCOMPARE(out, (QList<QPointF>{{-1, -1}} + drawn));
    }
};

QTEST_GUILESS_MAIN(StatusRecorderTest)
#include "tst_status_recorder.moc"
