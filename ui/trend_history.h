#pragma once
// The points of the trend chart: the time of each completed poll tick, the
// three values it plots, and the tick's CSV row for exporting what is shown.
// Bounded: at most an hour of points (7,200 ticks at 500 ms) is kept. No
// widgets.

#include <QByteArray>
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

private:
    std::deque<TrendPoint> points_;
};

} // namespace qrw
