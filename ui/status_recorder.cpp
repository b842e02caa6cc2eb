#include "ui/status_recorder.h"

#include "monitor/status_sample.h"

#include <QDateTime>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <time.h>
#endif

namespace qrw {

namespace {

constexpr char line_end = '\n';

// The last byte of a file, or nothing when it is empty or unreadable.
std::optional<char> last_byte(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0 || !file.seek(file.size() - 1))
        return std::nullopt;
    char c = 0;
    if (!file.getChar(&c))
        return std::nullopt;
    return c;
}

constexpr qint64 ms_per_minute = 60'000;
constexpr qint64 ms_per_day = 86'400'000;
constexpr qint64 epoch_julian_day = 2'440'588; // 1970-01-01

// ISO 8601 with milliseconds: the seconds and milliseconds ("ss.zzz") follow
// the minute's text at a fixed place after the 'T'.
constexpr qsizetype seconds_after_t = 7;
constexpr qsizetype seconds_length = 6;

void append_digits(QByteArray& out, int value, int digits)
{
    char text[3];
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(text, digits);
}

} // namespace

const QByteArray& StatusRowMaker::row(const StatusSample& sample)
{
    // The value cells follow from the registers and where they were read.
    if (values_.isEmpty() || sample.port != port_ || sample.address != address_ ||
        sample.first != first_ || sample.second != second_) {
        values_ = ',' + csv_line(status_csv_value_cells(sample)).toUtf8();
        port_ = sample.port;
        address_ = sample.address;
        first_ = sample.first;
        second_ = sample.second;
    }
    row_.clear();
    if (sample.time.isValid()) {
        // The time's date and time of day, counted as if in UTC.
        const qint64 wall_ms = (sample.time.date().toJulianDay() - epoch_julian_day) * ms_per_day +
                               sample.time.time().msecsSinceStartOfDay();
        row_ms_ = epoch_ms(sample.time, wall_ms);
        append_time(sample.time, wall_ms, wall_ms - row_ms_);
    } else {
        row_ms_ = sample.time.toMSecsSinceEpoch();
        row_.append(sample.time.toString(Qt::ISODateWithMs).toUtf8());
    }
    row_.append(values_);
    return row_;
}

// A local time's milliseconds since the epoch. Qt works them out with the C
// library's mktime(), which looks at the time zone's file again (a system
// call) each time. The offset from UTC found so for one row is tried on the
// next instead: the time it gives is taken when the C library's own
// conversion of it back (localtime_r(), which does not look at the file)
// gives the row's local date, time and daylight-saving state. Otherwise, as
// after a change of the offset, Qt works the time out again. The zone's
// rules the check uses are those Qt read when it made the local time.
qint64 StatusRowMaker::epoch_ms(const QDateTime& time, qint64 wall_ms)
{
    if (time.timeSpec() != Qt::LocalTime)
        return time.toMSecsSinceEpoch();
#ifdef Q_OS_UNIX
    if (local_offset_known_) {
        const qint64 at_ms = wall_ms - local_offset_ms_;
        qint64 seconds = at_ms / 1000;
        if (at_ms % 1000 < 0)
            --seconds;
        const time_t at = time_t(seconds);
        tm fields{};
        const QDate date = time.date();
        const QTime clock = time.time();
        if (::localtime_r(&at, &fields) && fields.tm_year + 1900 == date.year() &&
            fields.tm_mon + 1 == date.month() && fields.tm_mday == date.day() &&
            fields.tm_hour == clock.hour() && fields.tm_min == clock.minute() &&
            fields.tm_sec == clock.second() && at_ms - seconds * 1000 == clock.msec() &&
            (fields.tm_isdst > 0) == time.isDaylightTime())
            return at_ms;
    }
#endif
    const qint64 at_ms = time.toMSecsSinceEpoch();
    local_offset_ms_ = wall_ms - at_ms;
    local_offset_known_ = true;
    return at_ms;
}

// Within the minute last written only the seconds and milliseconds change,
// so the time's text up to the seconds, and the offset after them, hold for
// the whole minute of wall-clock time at the same offset from UTC (which
// changes with daylight saving or with the machine's time zone).
void StatusRowMaker::append_time(const QDateTime& time, qint64 wall_ms, qint64 offset_ms)
{
    if (wall_ms < minute_from_ms_ || wall_ms >= minute_to_ms_ || offset_ms != minute_offset_ms_ ||
        time.timeSpec() != minute_spec_) {
        const QByteArray text = time.toString(Qt::ISODateWithMs).toUtf8();
        const qsizetype t = text.indexOf('T');
        const qsizetype seconds_at = t + seconds_after_t;
        if (t < 0 || text.size() < seconds_at + seconds_length || text[seconds_at - 1] != ':' ||
            text[seconds_at + 2] != '.') {
            minute_to_ms_ = minute_from_ms_; // no minute to reuse
            row_.append(text);
            return;
        }
        minute_spec_ = time.timeSpec();
        minute_offset_ms_ = offset_ms;
        minute_from_ms_ = wall_ms - wall_ms % ms_per_minute;
        if (wall_ms % ms_per_minute < 0)
            minute_from_ms_ -= ms_per_minute;
        minute_to_ms_ = minute_from_ms_ + ms_per_minute;
        minute_head_ = text.left(seconds_at);
        minute_tail_ = text.mid(seconds_at + seconds_length);
    }
    const int in_minute = int(wall_ms - minute_from_ms_);
    row_.append(minute_head_);
    append_digits(row_, in_minute / 1000, 2);
    row_.append('.');
    append_digits(row_, in_minute % 1000, 3);
    row_.append(minute_tail_);
}

std::optional<RecordError> StatusRecorder::start(const QString& path, const QString& header_line)
{
    stop();
    const auto ending = last_byte(path);
    file_.setFileName(path);
    // Unbuffered: each write goes straight to the system, so a row is never
    // held back in the program.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return RecordError{RecordError::Kind::Open, file_.errorString()};
    path_ = path;
    native_path_ = QFile::encodeName(path);
    rows_ = 0;
#ifdef Q_OS_UNIX
    device_ = inode_ = 0;
    struct stat opened {};
    if (::fstat(file_.handle(), &opened) == 0) {
        device_ = quint64(opened.st_dev);
        inode_ = quint64(opened.st_ino);
    }
#endif
    std::optional<RecordError> error;
    if (file_.size() == 0)
        error = write(header_line.toUtf8() + line_end);
    else if (ending && *ending != line_end)
        error = write(QByteArray(1, line_end));
    if (error) {
        error->kind = RecordError::Kind::Open;
        stop();
    }
    return error;
}

std::optional<RecordError> StatusRecorder::append(QByteArrayView row)
{
    if (!recording())
        return std::nullopt;
    if (auto changed = file_changed()) {
        stop();
        return changed;
    }
    QByteArray line;
    line.reserve(row.size() + 1);
    line.append(row).append(line_end);
    if (auto error = write(line)) {
        stop();
        return error;
    }
    ++rows_;
    return std::nullopt;
}

void StatusRecorder::stop()
{
    if (file_.isOpen())
        file_.close();
}

std::optional<RecordError> StatusRecorder::write(QByteArrayView bytes)
{
    // A disk that fills up within a row takes part of it and reports nothing;
    // the rest is written again, so that the system's refusal of it, with
    // its reason (no space left, file too large), is what the operator reads.
    while (!bytes.isEmpty()) {
        const qint64 written = file_.write(bytes.data(), bytes.size());
        if (written <= 0)
            return RecordError{RecordError::Kind::Write, file_.errorString()};
        bytes = bytes.sliced(written);
    }
    return std::nullopt;
}

// The file at the path must still be the one being written, and writable:
// rows written to a removed file or against the operator's read-only mark
// would be lost or unwanted, although the open handle would take them. Asked
// before every row, so on Unix it costs one stat of the path, compared with
// the identity the open file had when recording started.
std::optional<RecordError> StatusRecorder::file_changed() const
{
#ifdef Q_OS_UNIX
    struct stat at_path {};
    if (::stat(native_path_.constData(), &at_path) != 0 || quint64(at_path.st_ino) != inode_ ||
        quint64(at_path.st_dev) != device_)
        return RecordError{RecordError::Kind::Removed, {}};
    if (!(at_path.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        return RecordError{RecordError::Kind::ReadOnly, {}};
#else
    const QFileInfo info(path_);
    if (!info.exists())
        return RecordError{RecordError::Kind::Removed, {}};
    constexpr auto any_write = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (!(info.permissions() & any_write))
        return RecordError{RecordError::Kind::ReadOnly, {}};
#endif
    return std::nullopt;
}

} // namespace qrw
