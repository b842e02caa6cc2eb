#pragma once
// Marks the main window's live values as old when the poll stops getting
// accepted replies: after failed_ticks_to_grey failed ticks in a row the
// value texts are drawn grey (their text unchanged) and their tooltip says
// since when and why, until the next accepted tick.

#include <QColor>
#include <QDateTime>
#include <QLabel>
#include <QPalette>
#include <vector>

namespace qrw {

class StaleValues {
public:
    static constexpr int failed_ticks_to_grey = 2;
    static inline const QColor stale_colour{128, 128, 128};

    explicit StaleValues(std::vector<QLabel*> labels);

    // An accepted tick at `time`: the values are current again.
    void tick_completed(const QDateTime& time);
    // A failed tick at `time`, for `reason` (in the window's language).
    void tick_failed(const QDateTime& time, const QString& reason, bool chinese);
    // The poll stopped at `time` (a port chosen that did not open): no tick
    // will renew the values, so they are old at once.
    void poll_stopped(const QDateTime& time, const QString& reason, bool chinese);

    bool stale() const { return stale_; }

private:
    void grey(const QString& reason, bool chinese);

    struct Shown {
        QLabel* label;
        QPalette palette; // as the form made it
        QString tool_tip;
    };
    std::vector<Shown> shown_;
    QDateTime last_accepted_;
    QDateTime first_failure_; // of the present run of failures
    int failed_in_row_ = 0;
    bool stale_ = false;
};

} // namespace qrw
