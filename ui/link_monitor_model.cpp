/*
 * Keeps the link monitor's rows in a ring of at most capacity events and makes their texts when a
 * view asks for them. frame_event updates the counters first. While paused, it then only counts
 * the event as held back. Otherwise it stores a compacted copy, and once the ring is full it drops
 * the oldest row before adding the new one. Cells are written in the model's current language, and
 * failed rows get a colour, a background and an icon. clear empties rows and counters but moves
 * the serial base on, so serials never repeat.
 */
#include "ui/link_monitor_model.h"

#include "ui/language.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QIcon>
#include <QStyle>
#include <cmath>

namespace qrw {

namespace {

// Text and background colours for every cell of a failed row.
const QColor failure_text(160, 0, 0);
const QColor failure_background(255, 228, 228);

// The bytes alone: a reply may share the port's whole read buffer, many
// times its size, which a row kept for long must not hold on to.
QByteArray compact(const QByteArray& bytes)
{
    // Spare capacity means the array may be a view into a larger buffer, so only the used bytes
    // are copied; an array with none is returned as it is.
    return bytes.capacity() > bytes.size() ? QByteArray(bytes.constData(), bytes.size()) : bytes;
}

FrameEvent compact(const FrameEvent& event)
{
    FrameEvent kept = event;
    kept.bytes = compact(event.bytes);
    kept.request = compact(event.request);
    return kept;
}

} // namespace

// --- counters ------------------------------------------------------------------

std::int64_t to_tenths(double ms)
{
    // Non-finite or negative times count as 0. For example, 105.26 ms becomes 1052.6, which rounds
    // to 1053.
    if (!std::isfinite(ms) || ms < 0)
        return 0;
    return std::llround(ms * 10.0);
}

QString tenths_text(std::int64_t tenths)
{
    // For 1053: 1053 / 10 = 105 and 1053 % 10 = 3, giving "105.3"; 7 gives "0.7".
    return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
}

QString clock_text(const QDateTime& time)
{
    // Written digit by digit: a date-time format string is parsed anew at
    // every call, many times the cost, and a table paint asks for each row's.
    if (!time.isValid())
        return {};
    // Twelve characters: hour, minute and second as two digits each, each followed by ':' or '.',
    // then three digits of milliseconds. For 09:05:07.042 the milliseconds give 42/100 = 0,
    // 42/10%10 = 4 and 42%10 = 2, so "042".
    const QTime t = time.time();
    const int parts[] = {t.hour(), t.minute(), t.second()};
    char16_t text[12];
    for (int i = 0; i < 3; ++i) {
        text[3 * i] = char16_t(u'0' + parts[i] / 10);
        text[3 * i + 1] = char16_t(u'0' + parts[i] % 10);
        text[3 * i + 2] = i < 2 ? u':' : u'.';
    }
    const int ms = t.msec();
    text[9] = char16_t(u'0' + ms / 100);
    text[10] = char16_t(u'0' + ms / 10 % 10);
    text[11] = char16_t(u'0' + ms % 10);
    return QString(reinterpret_cast<const QChar*>(text), 12);
}

bool is_failure(const FrameEvent& event)
{
    // A frame that went out carries Accepted; cell_text relies on this to show it as sent rather
    // than as a failure.
    return event.outcome.outcome != ExchangeOutcome::Accepted;
}

void LinkCounters::add(const FrameEvent& event)
{
    if (event.direction == FrameEvent::Direction::Tx && !is_failure(event))
        ++requests;
    if (is_failure(event)) {
        const auto kind = static_cast<std::size_t>(event.outcome.outcome);
        // An outcome outside the array is counted under no kind, but it still becomes
        // last_failure.
        if (kind < failures.size())
            ++failures[kind];
        last_failure = event;
    } else if (event.direction == FrameEvent::Direction::Rx) {
        ++accepted;
    }
    if (event.direction == FrameEvent::Direction::Rx && event.reply_ms) {
        // The 20,001 bins are allocated at the first timed reply, not before.
        if (histogram_.empty())
            histogram_.assign(histogram_bins, 0);
        const std::int64_t tenths = to_tenths(*event.reply_ms);
        // Times past the last bin share it, while worst_ keeps the true value. For example,
        // 2500.04 ms gives 25000 tenths, which lands in bin 20000.
        ++histogram_[static_cast<std::size_t>(std::min(tenths, histogram_bins - 1))];
        ++reply_count_;
        worst_ = std::max(worst_, tenths);
    }
}

std::optional<std::int64_t> LinkCounters::median_tenths() const
{
    if (reply_count_ == 0)
        return std::nullopt;
    // The first bin whose running count reaches middle holds the median. With replies of 10.0,
    // 10.0, 12.3 and 50.0 ms, middle is 2 and bin 100 reaches it, so the median is 100 tenths. A
    // hit in the shared last bin reports worst_, since that bin's index is not a time.
    const std::uint64_t middle = (reply_count_ + 1) / 2; // the lower middle value
    std::uint64_t seen = 0;
    for (std::int64_t bin = 0; bin < histogram_bins; ++bin) {
        seen += histogram_[static_cast<std::size_t>(bin)];
        if (seen >= middle)
            return bin == histogram_bins - 1 ? worst_ : bin;
    }
    // add raises a bin and reply_count_ together, so the loop always returns before this line.
    return worst_;
}

std::optional<std::int64_t> LinkCounters::worst_tenths() const
{
    if (reply_count_ == 0)
        return std::nullopt;
    return worst_;
}

// --- rows ------------------------------------------------------------------------

LinkMonitorModel::LinkMonitorModel(int capacity, QObject* parent)
    : QAbstractTableModel(parent), capacity_(std::max(1, capacity))
{
}

void LinkMonitorModel::frame_event(const FrameEvent& event)
{
    counters_.add(event);
    // Held-back events are never stored, so resuming does not bring them back.
    if (paused_) {
        ++held_back_;
        emit counters_changed();
        return;
    }
    if (shown_ == capacity_) {
        // Full: the oldest row goes, then the new one comes at the end, in
        // the slot the oldest one left.
        beginRemoveRows({}, 0, 0);
        // Once full, ring_.size() equals capacity_. With capacity 3, a ring of A, B, C and head 0:
        // when D comes, head becomes 1, slot (1+2)%3 = 0 takes D, and the rows read B, C, D.
        head_ = (head_ + 1) % ring_.size();
        --shown_;
        ++dropped_;
        // Each remaining row moves up by one and the base moves up by one, so the serial of every
        // surviving event stays the same.
        ++first_serial_;
        endRemoveRows();
        beginInsertRows({}, shown_, shown_);
        ring_[(head_ + static_cast<std::size_t>(shown_)) % ring_.size()] = compact(event);
        ++shown_;
        endInsertRows();
    } else {
        // Until the ring is first full, head_ stays 0 and row i is ring_[i].
        beginInsertRows({}, shown_, shown_);
        ring_.push_back(compact(event));
        ++shown_;
        endInsertRows();
    }
    emit counters_changed();
}

void LinkMonitorModel::set_chinese(bool chinese)
{
    if (chinese == chinese_)
        return;
    chinese_ = chinese;
    // Every header and cell text depends on the language, so all of them are announced as changed;
    // counter listeners are told as well.
    emit headerDataChanged(Qt::Horizontal, 0, column_count - 1);
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, column_count - 1));
    emit counters_changed();
}

void LinkMonitorModel::set_paused(bool paused)
{
    paused_ = paused;
    emit counters_changed();
}

void LinkMonitorModel::clear()
{
    beginResetModel();
    // Serials continue past the cleared rows. For example, rows with serials 5 to 9 leave the next
    // event serial 10.
    first_serial_ += std::uint64_t(shown_);
    ring_.clear();
    ring_.shrink_to_fit();
    head_ = 0;
    shown_ = 0;
    endResetModel();
    counters_ = LinkCounters{};
    dropped_ = 0;
    held_back_ = 0;
    emit counters_changed();
}

const FrameEvent& LinkMonitorModel::at(int row) const
{
    // row must lie in 0 to rowCount() - 1.
    return ring_[(head_ + static_cast<std::size_t>(row)) % ring_.size()];
}

const FrameEvent& LinkMonitorModel::event_at(int row) const
{
    return at(row);
}

QString LinkMonitorModel::cell_text(int row, int column) const
{
    const FrameEvent& event = at(row);
    const bool rx = event.direction == FrameEvent::Direction::Rx;
    // A reply that never came has no bytes: address and function are the
    // request's.
    const QByteArray& frame = event.bytes.isEmpty() ? event.request : event.bytes;
    switch (column) {
    case Time:
        return clock_text(event.time);
    case Direction:
        return rx ? QStringLiteral("RX") : QStringLiteral("TX");
    case Port:
        return QStringLiteral("COM%1").arg(event.port);
    case Address:
        // The address is the first byte as unsigned decimal, so 0xF7 shows as "247".
        return frame.isEmpty() ? QString() : QString::number(static_cast<quint8>(frame[0]));
    case Function:
        // The function is the second byte as two upper-case hex digits, so 3 shows as "03".
        return frame.size() < 2 ? QString()
                                : QStringLiteral("%1")
                                      .arg(static_cast<quint8>(frame[1]), 2, 16, QLatin1Char('0'))
                                      .toUpper();
    case Frame:
        // Only the event's own bytes appear here, so a reply that never came shows an empty frame.
        return QString::fromLatin1(event.bytes.toHex(' ').toUpper());
    case Meaning:
        return event.bytes.isEmpty() ? QString() : describe_frame(event.bytes, rx, chinese_);
    case ReplyTime:
        return event.reply_ms ? tenths_text(to_tenths(*event.reply_ms)) : QString();
    case Outcome:
        // A frame that went out reads as sent; every other event shows the text of its outcome.
        if (!rx && !is_failure(event))
            return ui_text::frame_sent.in(chinese_);
        return outcome_text(event.outcome, chinese_);
    default:
        return {};
    }
}

QString LinkMonitorModel::line(int row) const
{
    QStringList cells;
    cells.reserve(column_count);
    for (int column = 0; column < column_count; ++column) {
        QString cell = cell_text(row, column);
        // A cell never breaks the line or the columns.
        cell.replace(QLatin1Char('\t'), QLatin1Char(' '));
        cell.replace(QLatin1Char('\n'), QLatin1Char(' '));
        cell.replace(QLatin1Char('\r'), QLatin1Char(' '));
        cells << cell;
    }
    // Nine cells joined give eight tabs.
    return cells.join(QLatin1Char('\t'));
}

int LinkMonitorModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : shown_;
}

int LinkMonitorModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : column_count;
}

QVariant LinkMonitorModel::data(const QModelIndex& index, int role) const
{
    // An index past the rows that are kept yields nothing.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const FrameEvent& event = at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cell_text(index.row(), index.column());
    case Qt::DecorationRole:
        // A failed row carries an icon, not only a colour: at its start, in
        // sight however narrow the window, and beside its outcome.
        if ((index.column() == Time || index.column() == Outcome) && is_failure(event))
            return QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical);
        return {};
    case Qt::ForegroundRole:
        return is_failure(event) ? QVariant(QBrush(failure_text)) : QVariant();
    case Qt::BackgroundRole:
        return is_failure(event) ? QVariant(QBrush(failure_background)) : QVariant();
    case Qt::TextAlignmentRole:
        // Numeric columns are right-aligned so that their digits line up.
        if (index.column() == ReplyTime || index.column() == Address)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant LinkMonitorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // This order must follow the Column enum.
    static constexpr const UiText* headers[column_count] = {
        &ui_text::column_time,    &ui_text::column_direction,  &ui_text::column_port,
        &ui_text::column_address, &ui_text::column_function,   &ui_text::column_frame,
        &ui_text::column_meaning, &ui_text::column_reply_time, &ui_text::column_outcome};
    if (section < 0 || section >= column_count)
        return {};
    return headers[section]->in(chinese_);
}

} // namespace qrw
