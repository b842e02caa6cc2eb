/*
 * Keeps the trend chart's points in time order and turns a shown span into chart data. add drops
 * points from the back when the clock goes back, and from the front past the capacity or the hour.
 * range binary-searches those ordered points. time_axis sets a round step on the local clock, and
 * thin cuts each column's points down to its extremes.
 */
#include "ui/trend_history.h"

#include <QDateTime>
#include <algorithm>
#include <array>

namespace qrw {

void TrendHistory::add(TrendPoint point)
{
    // Keeping at_ms non-decreasing is what lets range's binary searches work.
    while (!points_.empty() && points_.back().at_ms > point.at_ms)
        points_.pop_back();
    const qint64 oldest = point.at_ms - max_age.count();
    points_.push_back(std::move(point));
    // The new point is never older than oldest, so the deque never empties here and front() is
    // always valid.
    while (points_.size() > capacity || points_.front().at_ms < oldest)
        points_.pop_front();
}

std::pair<std::size_t, std::size_t> TrendHistory::range(qint64 from_ms, qint64 to_ms) const
{
    const auto before = [](const TrendPoint& p, qint64 t) { return p.at_ms < t; };
    const auto after = [](qint64 t, const TrendPoint& p) { return t < p.at_ms; };
    // Both ends count: with points at 1000, 2000 and 3000, from 2000 to 3000 gives [1, 3).
    const auto first = std::lower_bound(points_.begin(), points_.end(), from_ms, before);
    const auto last = std::upper_bound(first, points_.end(), to_ms, after);
    return {std::size_t(first - points_.begin()), std::size_t(last - points_.begin())};
}

int TimeColumns::column_of(qint64 at_ms) const
{
    const qint64 span = std::max<qint64>(1, to_ms - from_ms);
    // For example, from 0 to 1000 in 100 columns, 505 gives 505 * 100 / 1000 = 50.
    const qint64 column = (std::max(at_ms, from_ms) - from_ms) * columns / span;
    return int(std::min<qint64>(column, columns - 1));
}

qint64 TimeColumns::start_ms(int column) const
{
    if (column <= 0)
        return from_ms;
    if (column >= columns)
        return to_ms + 1;
    const qint64 span = std::max<qint64>(1, to_ms - from_ms);
    // The least t with (t - from) * columns >= column * span.
    return from_ms + (qint64(column) * span + columns - 1) / columns;
}

qint64 time_axis_step_ms(int span_minutes)
{
    constexpr qint64 second = 1000;
    constexpr qint64 minute = 60 * second;
    constexpr qint64 hour = 60 * minute;
    constexpr int most_steps = 6;
    constexpr std::array<qint64, 14> round_steps{
        1 * second, 2 * second, 5 * second, 10 * second, 15 * second, 20 * second, 30 * second,
        1 * minute, 2 * minute, 5 * minute, 10 * minute, 15 * minute, 20 * minute, 30 * minute};
    const qint64 span_ms = std::max(1, span_minutes) * minute;
    for (qint64 step : round_steps) {
        if (span_ms <= step * most_steps)
            return step;
    }
    // Past half an hour the step rounds up to whole hours: 420 minutes gives ceil(7 / 6) = 2
    // hours.
    return (span_ms + most_steps * hour - 1) / (most_steps * hour) * hour;
}

TimeAxis time_axis(int span_minutes, qint64 newest_ms)
{
    const qint64 step = time_axis_step_ms(span_minutes);
    const qint64 span_ms = qint64(std::max(1, span_minutes)) * 60'000;
    const qint64 offset_ms =
        qint64(QDateTime::fromMSecsSinceEpoch(newest_ms).offsetFromUtc()) * 1000;
    const qint64 local = newest_ms + offset_ms;
    // The double modulo keeps into_step non-negative for times before the epoch.
    const qint64 into_step = ((local % step) + step) % step;
    TimeAxis axis;
    axis.step_ms = step;
    // For example, with a 10-minute step, 14:07 local ends the axis at 14:10 local, taken back to
    // UTC milliseconds.
    axis.to_ms = local - into_step + step - offset_ms;
    // The newest point lies in the last step, so the steps before it hold
    // the span.
    axis.intervals = int((span_ms + step - 1) / step) + 1;
    axis.from_ms = axis.to_ms - axis.intervals * step;
    return axis;
}

void TrendHistory::thin(std::size_t first, std::size_t last, const TimeColumns& columns,
                        double TrendPoint::*value, QList<QPointF>& out) const
{
    const auto point_at = [&](std::size_t i) {
        return QPointF(double(points_[i].at_ms), points_[i].*value);
    };
    std::size_t i = first;
    while (i < last) {
        const int column = columns.column_of(points_[i].at_ms);
        std::size_t end = i + 1;
        std::size_t low = i;
        std::size_t high = i;
        for (; end < last && columns.column_of(points_[end].at_ms) == column; ++end) {
            if (points_[end].*value < points_[low].*value)
                low = end;
            if (points_[end].*value > points_[high].*value)
                high = end;
        }
        // Only the lowest and highest of a crowded column are kept, in time order; equal ones give
        // a single point.
        if (end - i <= 2) {
            for (std::size_t k = i; k < end; ++k)
                out.append(point_at(k));
        } else {
            out.append(point_at(std::min(low, high)));
            if (low != high)
                out.append(point_at(std::max(low, high)));
        }
        i = end;
    }
}

} // namespace qrw
