#include "ui/status_tools.h"

#include "common/save_folder.h"
#include "monitor/status_sample.h"
#include "ui/chart_library.h"
#include "ui/language.h"
#include "ui/window_menu.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QWidget>

namespace qrw {

namespace {

// Marks the main window's title while recording.
const QString recording_marker = QStringLiteral(" ● REC");

} // namespace

StatusTools::StatusTools(QWidget& window, WindowMenu& menu, MessageService& messages,
                         std::function<bool()> chinese)
    : QObject(&window), window_(window), menu_(menu), messages_(messages),
      chinese_(std::move(chinese)), plain_title_(window.windowTitle())
{
    trend_library_files = qrw::trend_library_files(QCoreApplication::applicationDirPath());
    choose_record_file = [this](const QString& suggested) {
        const bool zh = chinese_();
        // Recording appends to a file that exists: nothing to confirm.
        return QFileDialog::getSaveFileName(&window_, ui_text::record_file_title.in(zh), suggested,
                                            ui_text::csv_files.in(zh), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };

    // The check mark follows the recorder; a change of it, by the operator or
    // by code, starts or stops recording.
    record_ = menu.add(ui_text::record_to_file, QKeySequence(Qt::CTRL | Qt::Key_R), [] {});
    record_->setObjectName(QStringLiteral("record_action"));
    record_->setCheckable(true);
    connect(record_, &QAction::toggled, this, &StatusTools::record_toggled);

    trend_ = menu.add(ui_text::trend, QKeySequence(Qt::CTRL | Qt::Key_T), [this] { open_trend(); });
    trend_->setObjectName(QStringLiteral("trend_action"));
    retranslate();
}

StatusTools::~StatusTools()
{
    recorder_.stop();
    delete trend_window_; // a window of its own, fed by these tools only
}

void StatusTools::retranslate()
{
    if (trend_window_)
        trend_entry_->retranslate(trend_view_);
}

void StatusTools::tick_completed(const StatusSample& sample)
{
    if (!recorder_.recording() && !trend_window_)
        return;
    // One row serves both the file and the trend window's export.
    const QByteArray& row = row_maker_.row(sample);
    if (recorder_.recording()) {
        if (const auto error = recorder_.append(row)) {
            recording_changed();
            // Told once the tick has ended: the box waits for the operator
            // while the poll goes on.
            const QString text = ui_text::record_stopped.in(chinese_())
                                     .arg(recorder_.path(), record_error_text(*error));
            QMetaObject::invokeMethod(
                this, [this, text] { show_warning(text); }, Qt::QueuedConnection);
        }
    }
    if (trend_window_)
        trend_entry_->add(trend_view_,
                          TrendPoint{row_maker_.row_ms(), sample.values.output_voltage.value(),
                                     sample.values.output_current.value(),
                                     sample.values.dc_input.value(), row});
}

// --- recording ------------------------------------------------------------------

QString StatusTools::default_record_path(const QDateTime& now)
{
    const QString name =
        QStringLiteral("qrw418-%1.csv").arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    return QDir(default_save_folder()).filePath(name);
}

void StatusTools::record_toggled(bool on)
{
    if (on == recorder_.recording())
        return; // the action follows the recorder
    if (!on) {
        stop_recording();
        return;
    }
    const QString path = choose_record_file(default_record_path(QDateTime::currentDateTime()));
    if (path.isEmpty() || !start_recording(path))
        recording_changed(); // unchecks the action again
}

bool StatusTools::start_recording(const QString& path)
{
    const auto error = recorder_.start(path, csv_line(status_csv_header()));
    recording_changed();
    if (error)
        show_warning(
            ui_text::record_cannot_start.in(chinese_()).arg(path, record_error_text(*error)));
    return !error;
}

void StatusTools::stop_recording()
{
    recorder_.stop();
    recording_changed();
}

// The action's check mark and the window title follow the recorder.
void StatusTools::recording_changed()
{
    const bool on = recorder_.recording();
    record_->setChecked(on);
    window_.setWindowTitle(on ? plain_title_ + recording_marker : plain_title_);
}

QString StatusTools::record_error_text(const RecordError& error) const
{
    switch (error.kind) {
    case RecordError::Kind::Removed:
        return ui_text::file_removed.in(chinese_());
    case RecordError::Kind::ReadOnly:
        return ui_text::file_read_only.in(chinese_());
    default:
        return error.detail;
    }
}

void StatusTools::show_warning(const QString& text)
{
    messages_.ask(Message{text, plain_title_, Icon::Warning, Buttons::Ok});
}

// --- trend ------------------------------------------------------------------------

TrendWindow* StatusTools::trend_window() const
{
    return trend_window_ ? trend_view_ : nullptr;
}

void StatusTools::open_trend()
{
    if (!trend_entry_) {
        const TrendLibrary library = load_trend_library(trend_library_files);
        if (!library.entry) {
            show_warning(ui_text::trend_unavailable.in(chinese_())
                             .arg(trend_library_files.value(0), library.error));
            return;
        }
        trend_entry_ = library.entry;
    }
    if (!trend_window_) {
        // A window of its own, not the main window's child: it stays usable
        // (pause, span, save) while a calibration disables the main window.
        trend_view_ = trend_entry_->create(chinese_, messages_, nullptr);
        trend_window_ = trend_entry_->widget(trend_view_);
        menu_.share_shortcuts(*trend_window_);
    }
    trend_window_->show();
    trend_window_->raise();
    trend_window_->activateWindow();
}

} // namespace qrw
