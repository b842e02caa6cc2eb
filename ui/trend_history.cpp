#include "ui/trend_history.h"

#include <algorithm>

namespace qrw {

void TrendHistory::add(TrendPoint point)
{
    while (!points_.empty() && points_.back().at_ms > point.at_ms)
        points_.pop_back();
    const qint64 oldest = point.at_ms - max_age.count();
    points_.push_back(std::move(point));
    while (points_.size() > capacity || points_.front().at_ms < oldest)
        points_.pop_front();
}

std::pair<std::size_t, std::size_t> TrendHistory::range(qint64 from_ms, qint64 to_ms) const
{
    const auto before = [](const TrendPoint& p, qint64 t) { return p.at_ms < t; };
    const auto after = [](qint64 t, const TrendPoint& p) { return t < p.at_ms; };
    const auto first = std::lower_bound(points_.begin(), points_.end(), from_ms, before);
    const auto last = std::upper_bound(first, points_.end(), to_ms, after);
    return {std::size_t(first - points_.begin()), std::size_t(last - points_.begin())};
}

} // namespace qrw
