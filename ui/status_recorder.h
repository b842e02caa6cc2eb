#pragma once
// Appends one CSV row per completed poll tick to a file chosen by the
// operator. Each row goes to the operating system as it is written, so that
// a crash or a pulled plug loses nothing already recorded. A file that exists
// is appended to and never truncated; only a new or empty file gets the
// header row. No widgets: the caller shows any message.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

class QDateTime;

namespace qrw {

struct StatusSample;

// Makes each completed tick's CSV row, the same bytes as
// csv_line(status_csv_cells(sample)) in UTF-8, at a fraction of the cost at
// the poll's rhythm: the date and the hour and minute of the time are worked
// out once a minute, and the cells after the time are made again only when
// a register they come from changed.
class StatusRowMaker {
public:
    const QByteArray& row(const StatusSample& sample);
    // The time of the last row, in milliseconds since the epoch.
    qint64 row_ms() const { return row_ms_; }

private:
    qint64 epoch_ms(const QDateTime& time, qint64 wall_ms);
    void append_time(const QDateTime& time, qint64 wall_ms, qint64 offset_ms);

    // The minute minute_head_ holds: [from, to) in wall-clock milliseconds
    // (the time's date and time of day as if in UTC), at its offset from UTC.
    qint64 minute_from_ms_ = 0;
    qint64 minute_to_ms_ = 0;
    qint64 minute_offset_ms_ = 0;
    Qt::TimeSpec minute_spec_ = Qt::LocalTime;
    QByteArray minute_head_; // the time's text up to its seconds, e.g. "2024-03-05T14:07:"
    QByteArray minute_tail_; // after its milliseconds: the offset, where the time has one
    // The registers the value cells were made from, and where they were read.
    int port_ = 0;
    int address_ = 0;
    std::array<std::uint16_t, 21> first_{};
    std::array<std::uint16_t, 20> second_{};
    QByteArray values_; // the value cells joined, with the comma before them
    QByteArray row_;
    qint64 row_ms_ = 0;
    // A local time's offset from UTC as last worked out, in milliseconds.
    qint64 local_offset_ms_ = 0;
    bool local_offset_known_ = false;
};

// Why recording could not start or had to stop.
struct RecordError {
    enum class Kind {
        Open,     // the file could not be opened for appending
        Write,    // the system refused a row (a full disk, an I/O error)
        Removed,  // the file was removed or renamed while recording
        ReadOnly, // the file was made read-only while recording
    };
    Kind kind;
    QString detail; // the system's own reason, where it gave one
};

class StatusRecorder {
public:
    StatusRecorder() = default;
    StatusRecorder(const StatusRecorder&) = delete;
    StatusRecorder& operator=(const StatusRecorder&) = delete;

    // Opens `path` for appending. A new or empty file first gets
    // `header_line`; a file whose last row was cut short (by a full disk, say)
    // gets the missing line end, so that the next row starts on a line of its
    // own. On failure nothing is recording.
    std::optional<RecordError> start(const QString& path, const QString& header_line);

    // Writes one row (without its line end). On failure recording stops.
    std::optional<RecordError> append(QByteArrayView row);

    void stop();
    bool recording() const { return file_.isOpen(); }
    const QString& path() const { return path_; }
    quint64 rows_written() const { return rows_; }

private:
    std::optional<RecordError> write(QByteArrayView bytes);
    std::optional<RecordError> file_changed() const;

    QFile file_;
    QString path_;
    QByteArray native_path_; // the path as the system takes it
    quint64 device_ = 0;     // the identity of the file opened
    quint64 inode_ = 0;
    quint64 rows_ = 0;
};

} // namespace qrw
