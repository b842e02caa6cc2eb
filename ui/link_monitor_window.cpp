#include "ui/link_monitor_window.h"

#include "common/save_folder.h"
#include "link/module_link.h"
#include "monitor/register_map.h"
#include "monitor/status_sample.h"
#include "ui/language.h"
#include "ui/link_monitor_table.h"
#include "ui/monitor_row_delegate.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStyleOption>
#include <QTableView>
#include <QTableWidget>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVarLengthArray>
#include <algorithm>
#include <map>
#include <memory>

namespace qrw {

namespace {

// The registers of an accepted reply to a register read, or none: each as
// (number, raw value).
std::vector<std::pair<int, std::uint16_t>> reply_registers(const FrameEvent& event)
{
    std::vector<std::pair<int, std::uint16_t>> registers;
    const QByteArray& reply = event.bytes;
    const QByteArray& request = event.request;
    if (event.direction != FrameEvent::Direction::Rx || is_failure(event) || reply.size() < 5 ||
        request.size() < 6 || static_cast<quint8>(reply[1]) != 3)
        return registers;
    const int first = static_cast<quint8>(request[2]) * 256 + static_cast<quint8>(request[3]);
    const int data_bytes = std::min<int>(static_cast<quint8>(reply[2]), int(reply.size()) - 5);
    for (int i = 0; i + 1 < data_bytes; i += 2) {
        const auto value = static_cast<std::uint16_t>(static_cast<quint8>(reply[3 + i]) * 256 +
                                                      static_cast<quint8>(reply[4 + i]));
        registers.emplace_back(first + i / 2, value);
    }
    return registers;
}

// What the main window shows for `reg`, taken from an accepted reply to a
// register read that starts at `first`; empty for a register it does not show.
QString shown_text(const QByteArray& reply, int first, int reg, bool chinese)
{
    if (first == first_read_start && reply.size() == first_reply_length) {
        const auto values = decode_first_values(reply);
        if (!values)
            return {};
        const StatusTexts texts = status_texts(*values);
        switch (reg) {
        case 0:
            return texts.output_voltage;
        case 1:
            return texts.output_current;
        case 2:
            return texts.output_pwm;
        case 3:
            return texts.dc_input;
        case 5:
            return texts.time;
        case 7:
            return texts.mult;
        case 9:
            return texts.preset;
        case 11:
            return texts.limit;
        case 13:
            return texts.pwm_setting;
        case 19:
            return texts.version;
        case 20: {
            // The inputs the window lights, by the names beside them.
            QStringList lit;
            const InputLamps& in = values->inputs;
            for (auto [on, name] : {std::pair{in.out1, "UP"}, std::pair{in.out2, "DOWN"},
                                    std::pair{in.out3, "PRESET"}, std::pair{in.out4, "VIN EN"}})
                if (on)
                    lit << QString::fromLatin1(name);
            return lit.isEmpty() ? ui_text::no_input_lit.in(chinese)
                                 : lit.join(QStringLiteral(", "));
        }
        default:
            return {};
        }
    }
    if (first == second_read_start && reply.size() == second_reply_length &&
        reg == coefficient_register) {
        const int at = 3 + 2 * (coefficient_register - second_read_start);
        const auto coefficient = coefficient_value(static_cast<std::uint8_t>(reply[at]),
                                                   static_cast<std::uint8_t>(reply[at + 1]));
        return coefficient ? QString::number(*coefficient)
                           : ui_text::coefficient_refused.in(chinese);
    }
    return {};
}

// A line of counts that change at every refresh. Its size comes from the
// font alone, not from its text: a new count repaints the line without laying
// out the window again, which would measure every text of the window anew.
// It is as high as a line of either language's script, and asks for no
// width of its own (the window gives it the window's width).
//
// Only the numbers of the line change from one refresh to the next, so it
// is drawn as its pieces, the runs of digits and the runs of words between
// them, each laid out once and kept: a new count lays out that number alone.
// The pieces sit on the one baseline the whole line would have, each where
// the whole line would put it, so the line looks as a label draws it. A line
// whose text can be selected, wraps, or is not one plain left-aligned line
// is drawn as a label draws it.
class CountsLine : public QLabel {
public:
    explicit CountsLine(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }
    QSize sizeHint() const override
    {
        if (!hint_.isValid()) {
            const QMargins m = contentsMargins();
            const int line = fontMetrics().boundingRect(QStringLiteral("请求 0 Ag|")).height();
            hint_ = QSize(0, line + m.top() + m.bottom() + 2 * margin());
        }
        return hint_;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            hint_ = QSize();
            pieces_.clear();
        }
        QLabel::changeEvent(event);
    }
    void paintEvent(QPaintEvent* event) override
    {
        if (!draws_pieces()) {
            QLabel::paintEvent(event);
            return;
        }
        const Pieces line = pieces(text());
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        painter.setPen(QPen(option.palette.brush(foregroundRole()), painter.pen().widthF()));
        const QRect painted = event->rect();
        for (const Piece& piece : line.pieces)
            if (piece.x < painted.right() + 1 && piece.x + piece.advance >= painted.left())
                piece.layout->draw(
                    &painter, QPointF(piece.x, line.baseline - piece.layout->lineAt(0).ascent()));
    }

public:
    // Sets the text and repaints only the pieces that changed or moved: a
    // count that went up by one repaints its own few digits.
    void set_line(const QString& line)
    {
        if (line == text())
            return;
        if (!draws_pieces() || !isVisible() || !updatesEnabled()) {
            setText(line);
            return;
        }
        if (pieces_.size() >= max_pieces)
            pieces_.clear();
        keep_pieces_ = true;
        const Pieces before = pieces(text());
        const Pieces after = pieces(line);
        keep_pieces_ = false;
        // The label repaints all of itself for a new text: held off here,
        // and only the pieces that differ are repainted.
        setAttribute(Qt::WA_UpdatesDisabled, true);
        setText(line);
        setAttribute(Qt::WA_UpdatesDisabled, false);
        if (!draws_pieces() || before.baseline != after.baseline) {
            update();
            return;
        }
        const QRect area = contentsRect();
        QRegion changed;
        const qsizetype count = std::max(before.pieces.size(), after.pieces.size());
        for (qsizetype i = 0; i < count; ++i) {
            const Piece* old = i < before.pieces.size() ? &before.pieces[i] : nullptr;
            const Piece* now = i < after.pieces.size() ? &after.pieces[i] : nullptr;
            if (old && now && old->layout == now->layout && old->x == now->x)
                continue;
            for (const Piece* piece : {old, now})
                if (piece) {
                    // Whole pixels, and one more each side for glyphs that
                    // reach past their advance.
                    const int left = int(std::floor(piece->x)) - 1;
                    const int right = int(std::ceil(piece->x + piece->advance)) + 1;
                    changed += QRect(left, area.top(), right - left, area.height());
                }
        }
        update(changed);
    }

protected:
    // Whether the text is drawn as pieces: one plain left-aligned line, not
    // selectable, with no frame or indent.
    bool draws_pieces() const
    {
        const Qt::Alignment align = alignment();
        return !(textInteractionFlags() &
                 (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable)) &&
               !wordWrap() && isEnabled() && frameShape() == QFrame::NoFrame && indent() <= 0 &&
               layoutDirection() == Qt::LeftToRight &&
               (align & Qt::AlignHorizontal_Mask) == Qt::AlignLeft &&
               (align & Qt::AlignVertical_Mask) == Qt::AlignVCenter &&
               !text().contains(QLatin1Char('\n')) && !text().contains(QLatin1Char('&'));
    }

    struct Piece {
        const QTextLayout* layout = nullptr;
        qreal x = 0;
        qreal advance = 0;
    };
    struct Pieces {
        QVarLengthArray<Piece, 32> pieces;
        qreal baseline = 0;
    };
    // The pieces of `line` where the whole line would place them: one after
    // the other on the baseline of a line as high as its highest piece,
    // centred in the label as a label centres its text.
    Pieces pieces(const QString& line) const
    {
        // Counts only grow: the pieces of numbers long gone are forgotten,
        // but not between the two texts set_line() compares.
        if (pieces_.size() >= max_pieces && !keep_pieces_)
            pieces_.clear();
        Pieces out;
        qreal ascent = 0;
        qreal descent = 0;
        const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        qreal x = area.left();
        for (qsizetype at = 0; at < line.size();) {
            const bool number = is_number(line[at]);
            qsizetype end = at + 1;
            while (end < line.size() && is_number(line[end]) == number)
                ++end;
            const QTextLayout& piece = laid_out(line.mid(at, end - at));
            const QTextLine first = piece.lineAt(0);
            ascent = std::max(ascent, first.ascent());
            descent = std::max(descent, first.descent());
            out.pieces.append({&piece, x, first.horizontalAdvance()});
            x += first.horizontalAdvance();
            at = end;
        }
        out.baseline = area.top() + (area.height() - (ascent + descent)) / 2 + ascent;
        return out;
    }

private:
    static bool is_number(QChar c) { return c.isDigit() || c == QLatin1Char('.'); }
    const QTextLayout& laid_out(const QString& piece) const
    {
        auto found = pieces_.find(piece);
        if (found != pieces_.end())
            return *found->second;
        auto layout = std::make_unique<QTextLayout>(piece, font());
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        layout->createLine();
        layout->endLayout();
        return *pieces_.emplace(piece, std::move(layout)).first->second;
    }

    static constexpr std::size_t max_pieces = 96;
    mutable QSize hint_;
    mutable std::map<QString, std::unique_ptr<QTextLayout>> pieces_;
    bool keep_pieces_ = false; // while pieces of two texts are compared
};

} // namespace

LinkMonitorWindow::LinkMonitorWindow(ModuleLink& link, bool chinese, QWidget* parent)
    : QWidget(parent, Qt::Window), link_(link), chinese_(chinese)
{
    setObjectName(QStringLiteral("link_monitor"));
    model_.set_chinese(chinese);

    pause_ = new QPushButton(this);
    pause_->setCheckable(true);
    clear_ = new QPushButton(this);
    copy_ = new QPushButton(this);
    save_ = new QPushButton(this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {pause_, clear_, copy_, save_})
        buttons->addWidget(button);
    buttons->addStretch();

    counts_ = new CountsLine(this);
    reply_times_ = new CountsLine(this);
    last_failure_ = new CountsLine(this);
    QFont bold = last_failure_->font();
    bold.setBold(true);
    last_failure_->setFont(bold);
    status_ = new CountsLine(this);
    // The counts change with every refresh, which would clear a selection
    // at once; they stay plain labels, measured without a text document.
    for (QLabel* label : {last_failure_, status_})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);

    table_ = new LinkMonitorTable(this);
    table_->setModel(&model_);
    table_->setItemDelegate(new MonitorRowDelegate(model_, table_));
    table_->setShowGrid(false); // each cell draws its edges of the grid
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setWordWrap(false);
    table_->setAlternatingRowColors(false);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table_->horizontalHeader()->setStretchLastSection(true);
    const int digit = table_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const int widths[LinkMonitorModel::column_count] = {14, 5, 7, 6, 6, 48, 30, 9, 30};
    for (int column = 0; column < LinkMonitorModel::column_count; ++column)
        table_->setColumnWidth(column, widths[column] * digit + 12);

    details_ = new QTableWidget(0, 3, this);
    details_->verticalHeader()->hide();
    details_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    details_->horizontalHeader()->setStretchLastSection(true);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(table_);
    split->addWidget(details_);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(last_failure_);
    layout->addWidget(counts_);
    layout->addWidget(reply_times_);
    layout->addWidget(split, 1);
    layout->addWidget(status_);
    resize(1100, 560);

    refresh_timer_.setSingleShot(true);
    refresh_timer_.setInterval(refresh_interval);
    connect(&refresh_timer_, &QTimer::timeout, this, &LinkMonitorWindow::refresh);

    // The operator's own actions show at once.
    connect(pause_, &QPushButton::toggled, this, [this](bool on) {
        model_.set_paused(on);
        update_counters();
    });
    connect(clear_, &QPushButton::clicked, this, [this] {
        model_.clear();
        details_->setRowCount(0);
        update_counters();
    });
    connect(copy_, &QPushButton::clicked, this, &LinkMonitorWindow::copy_selected);
    auto* copy_keys =
        new QShortcut(QKeySequence::Copy, table_, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(copy_keys, &QShortcut::activated, this, &LinkMonitorWindow::copy_selected);
    connect(save_, &QPushButton::clicked, this, &LinkMonitorWindow::choose_file_and_save);
    connect(&model_, &LinkMonitorModel::counters_changed, this, &LinkMonitorWindow::changed);
    connect(&model_, &QAbstractItemModel::rowsInserted, this, &LinkMonitorWindow::rows_inserted);
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { show_details(current.row()); });

    retranslate(chinese);
    link_.add_observer(&model_);
}

LinkMonitorWindow::~LinkMonitorWindow()
{
    link_.remove_observer(&model_);
    table_->setModel(nullptr); // the model goes before the view
}

void LinkMonitorWindow::retranslate(bool chinese)
{
    chinese_ = chinese;
    model_.set_chinese(chinese);
    setWindowTitle(ui_text::monitor_title.in(chinese));
    pause_->setText(ui_text::pause.in(chinese));
    clear_->setText(ui_text::clear.in(chinese));
    copy_->setText(ui_text::copy.in(chinese));
    save_->setText(ui_text::save.in(chinese));
    for (QPushButton* button : {pause_, clear_, copy_, save_})
        button->setAccessibleName(button->text());
    table_->setAccessibleName(ui_text::monitor_title.in(chinese));
    details_->setHorizontalHeaderLabels({ui_text::column_register.in(chinese),
                                         ui_text::column_raw.in(chinese),
                                         ui_text::column_shown.in(chinese)});
    save_message_.clear();
    update_counters();
}

void LinkMonitorWindow::update_counters()
{
    const LinkCounters& c = model_.counters();
    auto failures = [&c](ExchangeOutcome outcome) { return c.failures_of(outcome); };
    static_cast<CountsLine*>(counts_)->set_line(ui_text::counts.in(chinese_)
                                                    .arg(c.requests)
                                                    .arg(c.accepted)
                                                    .arg(failures(ExchangeOutcome::BadCrc))
                                                    .arg(failures(ExchangeOutcome::WrongLength))
                                                    .arg(failures(ExchangeOutcome::Timeout))
                                                    .arg(failures(ExchangeOutcome::Mismatch))
                                                    .arg(failures(ExchangeOutcome::ExceptionReply))
                                                    .arg(failures(ExchangeOutcome::PortClosed))
                                                    .arg(failures(ExchangeOutcome::TakenOver)));
    const auto median = c.median_tenths();
    const auto worst = c.worst_tenths();
    static_cast<CountsLine*>(reply_times_)
        ->set_line(median && worst ? ui_text::reply_times.in(chinese_).arg(tenths_text(*median),
                                                                           tenths_text(*worst))
                                   : ui_text::no_reply_times.in(chinese_));
    if (c.last_failure) {
        last_failure_->setText(ui_text::last_failure.in(chinese_).arg(
            outcome_text(c.last_failure->outcome, chinese_), clock_text(c.last_failure->time)));
    } else {
        last_failure_->setText(ui_text::no_failure.in(chinese_));
    }
    // A style sheet set again repolishes the label: only when it changes.
    if (failure_shown_ != c.last_failure.has_value()) {
        failure_shown_ = c.last_failure.has_value();
        last_failure_->setStyleSheet(failure_shown_ ? QStringLiteral("color: rgb(160, 0, 0);")
                                                    : QString());
    }
    QStringList status;
    if (model_.dropped() > 0)
        status << ui_text::dropped.in(chinese_).arg(model_.dropped()).arg(model_.capacity());
    if (model_.paused())
        status << ui_text::paused_frames.in(chinese_).arg(model_.held_back());
    if (!save_message_.isEmpty())
        status << save_message_;
    status_->setText(status.join(QStringLiteral("    ")));
}

bool LinkMonitorWindow::on_screen() const
{
    return isVisible() && !isMinimized();
}

// The table lays out no new row until the next refresh, which lays out and
// draws the rows of the tick at once.
void LinkMonitorWindow::rows_inserted()
{
    if (!on_screen() || rows_pending_)
        return;
    // Follow the newest row unless the operator scrolled away from the end.
    const QScrollBar* bar = table_->verticalScrollBar();
    following_ = bar->value() >= bar->maximum() - table_->verticalHeader()->defaultSectionSize();
    rows_pending_ = true;
    table_->hold();
    changed();
}

// Rows or counts changed: shown at the next refresh. A hidden or minimised
// window does nothing until it is shown again.
void LinkMonitorWindow::changed()
{
    if (on_screen() && !refresh_timer_.isActive())
        refresh_timer_.start();
}

void LinkMonitorWindow::refresh()
{
    refresh_timer_.stop();
    update_counters();
    if (rows_pending_) {
        rows_pending_ = false;
        table_->release();
        if (following_)
            table_->scrollToBottom();
    }
}

void LinkMonitorWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void LinkMonitorWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !isMinimized())
        refresh();
}

void LinkMonitorWindow::show_details(int row)
{
    details_->setRowCount(0);
    if (row < 0 || row >= model_.rowCount())
        return;
    const FrameEvent& event = model_.event_at(row);
    const auto registers = reply_registers(event);
    details_->setRowCount(static_cast<int>(registers.size()));
    for (int i = 0; i < static_cast<int>(registers.size()); ++i) {
        const auto [number, value] = registers[static_cast<std::size_t>(i)];
        details_->setItem(i, 0, new QTableWidgetItem(QString::number(number)));
        details_->setItem(
            i, 1,
            new QTableWidgetItem(
                QStringLiteral("%1 (0x%2)").arg(value).arg(value, 4, 16, QLatin1Char('0'))));
        const int first = registers.front().first;
        details_->setItem(i, 2,
                          new QTableWidgetItem(shown_text(event.bytes, first, number, chinese_)));
    }
}

QString LinkMonitorWindow::selected_lines() const
{
    QList<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (int row : rows)
        lines << model_.line(row);
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void LinkMonitorWindow::copy_selected()
{
    const QString lines = selected_lines();
    if (!lines.isEmpty())
        QGuiApplication::clipboard()->setText(lines);
}

bool LinkMonitorWindow::save_to(const QString& path)
{
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    for (int row = 0; ok && row < model_.rowCount(); ++row) {
        const QByteArray line = model_.line(row).toUtf8() + '\n';
        ok = file.write(line) == line.size();
    }
    ok = ok && file.commit();
    if (!ok) {
        const QString reason = file.errorString();
        file.cancelWriting();
        save_message_ = ui_text::save_failed.in(chinese_).arg(path, reason);
    } else {
        save_message_ = ui_text::saved.in(chinese_).arg(model_.rowCount()).arg(path);
    }
    update_counters();
    return ok;
}

void LinkMonitorWindow::choose_file_and_save()
{
    const QString folder = default_save_folder();
    const QString name =
        QStringLiteral("qrw418-frames-%1.txt")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString path = QFileDialog::getSaveFileName(this, ui_text::save_title.in(chinese_),
                                                      QDir(folder).filePath(name),
                                                      ui_text::save_filter.in(chinese_));
    if (!path.isEmpty())
        save_to(path);
}

} // namespace qrw
