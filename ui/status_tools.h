#pragma once
// Recording to a CSV file and the trend window: the two tools that follow
// the decoded status of each completed poll tick. The main window owns one
// and hands it every completed tick; it puts its two entries into the
// window's context menu.

#include "common/message.h"
#include "ui/status_recorder.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QAction;
class QWidget;

namespace qrw {

struct StatusSample;
struct TrendEntry;
class TrendWindow;
class WindowMenu;

class StatusTools : public QObject {
    Q_OBJECT
public:
    // `window` gets the recording marker in its title and parents the trend
    // window; `menu` gets the two entries; `chinese` tells the language of
    // texts and messages.
    StatusTools(QWidget& window, WindowMenu& menu, MessageService& messages,
                std::function<bool()> chinese);
    ~StatusTools() override;

    // The menu entries "Record to file…" (Ctrl+R), checked while recording,
    // and "Trend" (Ctrl+T).
    QAction* record_action() const { return record_; }
    QAction* trend_action() const { return trend_; }
    // Sets the trend window's texts in the current language (the menu sets
    // its entries' texts itself).
    void retranslate();

    // A poll tick whose reads were both accepted.
    void tick_completed(const StatusSample& sample);

    // Starts recording to `path`; false, after a message saying why, when the
    // file cannot be opened.
    bool start_recording(const QString& path);
    void stop_recording();
    bool recording() const { return recorder_.recording(); }
    const StatusRecorder& recorder() const { return recorder_; }
    // The suggested file: qrw418-YYYYMMDD-HHMMSS.csv in the documents folder.
    static QString default_record_path(const QDateTime& now);
    // Asks for the file to record to; an empty answer cancels. Replaceable
    // for tests.
    std::function<QString(const QString& suggested)> choose_record_file;

    // Opens the trend window (created at the first opening) and brings it to
    // the front. Its library is loaded at the first opening; when it cannot
    // be, a message says so and nothing opens.
    void open_trend();
    TrendWindow* trend_window() const;
    // The files the trend window's library is looked for in, in order
    // (trend_library_files beside this program). Replaceable for tests.
    QStringList trend_library_files;

private:
    void record_toggled(bool on);
    void recording_changed();
    QString record_error_text(const RecordError& error) const;
    void show_warning(const QString& text);

    QWidget& window_;
    WindowMenu& menu_;
    MessageService& messages_;
    std::function<bool()> chinese_;
    QString plain_title_;
    QAction* record_ = nullptr;
    QAction* trend_ = nullptr;
    StatusRecorder recorder_;
    StatusRowMaker row_maker_;
    const TrendEntry* trend_entry_ = nullptr; // once the library is loaded
    // The trend window made by the library: as its own type for the entry's
    // calls, and as a widget (null once it is gone) for everything else.
    TrendWindow* trend_view_ = nullptr;
    QPointer<QWidget> trend_window_;
};

} // namespace qrw
