#pragma once
// The rows of the link monitor: the last frames the link sent and received,
// in a bounded ring, with the counters since the monitor opened or was last
// cleared. Fed by the link as one of its observers; only exists while the
// monitor window does.

#include "link/link_observer.h"

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qrw {

// Counts of the exchanges seen, by outcome, and the reply times.
class LinkCounters {
public:
    void add(const FrameEvent& event);

    static constexpr std::size_t outcome_kinds =
        static_cast<std::size_t>(ExchangeOutcome::TakenOver) + 1;

    std::uint64_t requests = 0; // frames handed to the port
    std::uint64_t accepted = 0; // replies accepted
    // Failures by outcome (index: ExchangeOutcome), a frame the port did not
    // take included; Accepted stays 0.
    std::array<std::uint64_t, outcome_kinds> failures{};
    std::uint64_t failures_of(ExchangeOutcome outcome) const
    {
        return failures[static_cast<std::size_t>(outcome)];
    }

    // Reply times in tenths of a millisecond: the median (the lower middle
    // value for an even count) and the worst; none before the first reply.
    std::optional<std::int64_t> median_tenths() const;
    std::optional<std::int64_t> worst_tenths() const;

    // The last failed event, if any.
    std::optional<FrameEvent> last_failure;

private:
    // One bin per tenth of a millisecond; longer times share the last bin.
    // Reply times never exceed the longest reply timeout, so the median is
    // exact to a tenth, and the memory stays the same however long it runs.
    static constexpr std::int64_t histogram_bins = 20'001;
    std::vector<std::uint32_t> histogram_;
    std::uint64_t reply_count_ = 0;
    std::int64_t worst_ = -1;
};

// A time in tenths of a millisecond as text with one decimal ("105.3").
QString tenths_text(std::int64_t tenths);
// A reply time in milliseconds, rounded to a tenth.
std::int64_t to_tenths(double ms);
// The wall-clock time of day as the rows show it, "HH:mm:ss.zzz"; empty for
// an invalid time.
QString clock_text(const QDateTime& time);
// True when the event reports a failure (a reply not accepted, a frame not sent).
bool is_failure(const FrameEvent& event);

class LinkMonitorModel : public QAbstractTableModel, public LinkObserver {
    Q_OBJECT
public:
    enum Column { Time, Direction, Port, Address, Function, Frame, Meaning, ReplyTime, Outcome };
    static constexpr int column_count = 9;
    static constexpr int default_capacity = 10'000;

    explicit LinkMonitorModel(int capacity = default_capacity, QObject* parent = nullptr);

    // LinkObserver: a frame was sent or a reply judged.
    void frame_event(const FrameEvent& event) override;

    // The language of the texts.
    void set_chinese(bool chinese);
    bool chinese() const { return chinese_; }

    // While paused, frames are counted but not added to the rows.
    void set_paused(bool paused);
    bool paused() const { return paused_; }
    // Empties the rows and restarts the counters.
    void clear();

    const FrameEvent& event_at(int row) const;
    // A number that names the event of a row for as long as the model keeps
    // it: no two events ever get the same one, not even across a clear.
    std::uint64_t serial(int row) const { return first_serial_ + std::uint64_t(row); }
    // The text of one cell, as shown.
    QString cell_text(int row, int column) const;
    // One row as a line of tab-separated cells (no line end).
    QString line(int row) const;

    const LinkCounters& counters() const { return counters_; }
    // Rows dropped from the front to keep within the capacity.
    std::uint64_t dropped() const { return dropped_; }
    // Frames counted while paused and not shown.
    std::uint64_t held_back() const { return held_back_; }
    int capacity() const { return capacity_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // The counters, the dropped or the held-back count changed.
    void counters_changed();

private:
    const FrameEvent& at(int row) const;

    int capacity_;
    std::vector<FrameEvent> ring_;
    std::size_t head_ = 0;           // index of row 0 in ring_ once it is full
    int shown_ = 0;                  // rows, up to the capacity
    std::uint64_t first_serial_ = 0; // the serial of row 0
    LinkCounters counters_;
    std::uint64_t dropped_ = 0;
    std::uint64_t held_back_ = 0;
    bool paused_ = false;
    bool chinese_ = true;
};

} // namespace qrw
