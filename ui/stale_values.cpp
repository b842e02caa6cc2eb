/*
 * Keeps each label's own palette and tooltip, greys the labels' text when failed ticks run up to
 * failed_ticks_to_grey or the poll stops, and puts both back on the next accepted tick; the
 * failure count, the first failure's time and the stale flag are shared across these calls.
 */
#include "ui/stale_values.h"

#include "ui/language.h"

#include <algorithm>

namespace qrw {

StaleValues::StaleValues(std::vector<QLabel*> labels)
{
    for (QLabel* label : labels)
        shown_.push_back({label, label->palette(), label->toolTip()});
}

void StaleValues::tick_completed(const QDateTime& time)
{
    last_accepted_ = time;
    failed_in_row_ = 0;
    first_failure_ = {};
    if (!stale_)
        return;
    stale_ = false;
    for (const Shown& s : shown_) {
        s.label->setPalette(s.palette);
        s.label->setToolTip(s.tool_tip);
    }
}

void StaleValues::tick_failed(const QDateTime& time, const QString& reason, bool chinese)
{
    // The count goes up after the test, so only a run's first failure records its time; with
    // failed_ticks_to_grey at 2, the second failed tick greys.
    if (failed_in_row_++ == 0)
        first_failure_ = time;
    if (failed_in_row_ >= failed_ticks_to_grey)
        grey(reason, chinese);
}

void StaleValues::poll_stopped(const QDateTime& time, const QString& reason, bool chinese)
{
    if (failed_in_row_ == 0)
        first_failure_ = time;
    // Raised to the threshold, so any failed tick after this greys again at once.
    failed_in_row_ = std::max(failed_in_row_, failed_ticks_to_grey);
    grey(reason, chinese);
}

void StaleValues::grey(const QString& reason, bool chinese)
{
    // Since the last accepted tick; before the first one, since this run of
    // failures began.
    const QDateTime since = last_accepted_.isValid() ? last_accepted_ : first_failure_;
    const QString tip = ui_text::stale_since.in(chinese).arg(
        since.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), reason);
    for (const Shown& s : shown_) {
        // The grey palette is set only on the first greying, but the tooltip is renewed each time,
        // so it shows the latest reason.
        if (!stale_) {
            QPalette grey = s.palette;
            for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                grey.setColor(group, QPalette::WindowText, stale_colour);
            s.label->setPalette(grey);
        }
        s.label->setToolTip(tip);
    }
    stale_ = true;
}

} // namespace qrw
