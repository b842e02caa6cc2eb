#pragma once
// The points of the trend chart: the time of each completed poll tick, the
// three values it plots, and the tick's CSV row for exporting what is shown.
// Bounded: at most an hour of points (7,200 ticks at 500 ms) is kept. No
// widgets.

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <chrono>
#include <deque>
#include <utility>

namespace qrw {

struct TrendPoint {
    qint64 at_ms = 0;          // milliseconds since the epoch
    double output_voltage = 0; // V
    double output_current = 0; // mA
    double dc_input = 0;       // V
    QByteArray row;            // the tick's CSV row, without its line end
};

// A time axis from `from_ms` to `to_ms` split into `columns` equal columns,
// a pixel or a few wide each on the plot: the column a point falls in tells
// where along the axis the chart draws it.
struct TimeColumns {
    qint64 from_ms = 0;
    qint64 to_ms = 1;
    int columns = 1;

    // The column of `at_ms`; times before the axis count to the first
    // column, and times after it to the last.
    int column_of(qint64 at_ms) const;
    // The earliest time that falls in `column`; past the last column, the
    // time just after the axis ends.
    qint64 start_ms(int column) const;
};

// The chart's time axis: from `from_ms` to `to_ms` in `intervals` steps of
// `step_ms`, each tick at a round local time (a multiple of the step on the
// local clock).
struct TimeAxis {
    qint64 from_ms = 0;
    qint64 to_ms = 0;
    qint64 step_ms = 0;
    int intervals = 0;

    int ticks() const { return intervals + 1; }
    bool operator==(const TimeAxis&) const = default;
};

// The step between the time axis's ticks for a span of `span_minutes`: the
// smallest of the round steps (1, 2, 5, 10, 15, 20, 30 seconds or minutes,
// then hours) that splits the span into at most six.
qint64 time_axis_step_ms(int span_minutes);

// The time axis for a span of `span_minutes` whose newest point is at
// `newest_ms`: it ends at the first step after that point on the local clock
// and starts a whole number of steps before, so that at least the span
// before the newest point is shown. Later points keep it until one reaches
// its end; it then moves on by whole steps. The step's multiples are taken
// on the local clock at `newest_ms` (with its offset from UTC, so that zones
// of half and three-quarter hours get round labels too); a change of the
// offset, in whole steps, keeps the ticks round across it.
TimeAxis time_axis(int span_minutes, qint64 newest_ms);

class TrendHistory {
public:
    static constexpr std::size_t capacity = 7200;
    static constexpr std::chrono::milliseconds max_age = std::chrono::hours(1);

    // Adds the newest point and forgets what falls out of the hour or beyond
    // the capacity. Should the clock go back, the points that now lie in the
    // future are dropped, so that the points stay in time order.
    void add(TrendPoint point);

    const std::deque<TrendPoint>& points() const { return points_; }
    // The index range [first, last) of the points from `from_ms` to `to_ms`.
    std::pair<std::size_t, std::size_t> range(qint64 from_ms, qint64 to_ms) const;

    // The points of [first, last) that draw the same line of `value` over
    // the columns: all the points of a column that holds one or two, and of
    // a column that holds more its lowest and its highest, in time order, so
    // that a spike stays as high as it was. Appended to `out` as (time,
    // value).
    void thin(std::size_t first, std::size_t last, const TimeColumns& columns,
              double TrendPoint::*value, QList<QPointF>& out) const;

private:
    std::deque<TrendPoint> points_;
};

} // namespace qrw
