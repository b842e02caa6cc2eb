#pragma once
// The link monitor: a live table of the frames the link sends and receives,
// what they mean, their reply times and why an exchange failed, with the
// counters since it opened. It observes the link only while it exists, so a
// closed monitor costs the poll nothing. It is a window of its own, not a
// child of the main window, so that it stays usable while a calibration
// disables the main window.

#include "ui/link_monitor_model.h"
#include "ui/link_monitor_table.h"

#include <QTimer>
#include <QWidget>
#include <chrono>

class QLabel;
class QPushButton;
class QTableWidget;

namespace qrw {

class ModuleLink;

class LinkMonitorWindow : public QWidget {
    Q_OBJECT
public:
    // New rows and counts reach the screen at most this often: the frames of
    // a poll tick come within a fraction of a second, and the frames of two
    // ticks are drawn together. Two poll intervals after the first of them,
    // the refresh falls due with a poll tick and shares its wake-up, where a
    // wait shorter than an interval woke the program once more every tick.
    // Besides the new rows, each refresh moves the rows already drawn up and
    // draws the scroll bar and the counts: once a second, half as often as
    // once a tick.
    static constexpr std::chrono::milliseconds refresh_interval{1000};

    LinkMonitorWindow(ModuleLink& link, bool chinese, QWidget* parent = nullptr);
    ~LinkMonitorWindow() override;

    // Tests refresh more often than an operator's window does.
    void set_refresh_interval(std::chrono::milliseconds interval)
    {
        refresh_timer_.setInterval(interval);
    }

    // Sets every text in the chosen language.
    void retranslate(bool chinese);

    // Writes the rows shown, one tab-separated line each, as UTF-8 text.
    // False, with the reason shown in the window, when the file could not be
    // written; an existing file is then left as it was.
    bool save_to(const QString& path);
    // The selected rows as lines, as Copy puts them on the clipboard.
    QString selected_lines() const;

    LinkMonitorModel& model() { return model_; }
    LinkMonitorTable* table() const { return table_; }
    QTableWidget* details() const { return details_; }
    QPushButton* pause_button() const { return pause_; }
    QPushButton* clear_button() const { return clear_; }
    QPushButton* copy_button() const { return copy_; }
    QPushButton* save_button() const { return save_; }
    QLabel* counts_label() const { return counts_; }
    QLabel* reply_times_label() const { return reply_times_; }
    QLabel* last_failure_label() const { return last_failure_; }
    QLabel* status_label() const { return status_; }

private:
    void copy_selected();
    void choose_file_and_save();
    void update_counters();
    void show_details(int row);
    void rows_inserted();
    void changed();
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool on_screen() const;

    ModuleLink& link_;
    LinkMonitorModel model_;
    bool chinese_;
    QPushButton* pause_;
    QPushButton* clear_;
    QPushButton* copy_;
    QPushButton* save_;
    QLabel* counts_;
    QLabel* reply_times_;
    QLabel* last_failure_;
    QLabel* status_;
    LinkMonitorTable* table_;
    QTableWidget* details_;
    QString save_message_;
    // Runs once after the first change since the last refresh.
    QTimer refresh_timer_;
    // Rows added since the last refresh, and whether the table was at its
    // newest row when the first of them came.
    bool rows_pending_ = false;
    bool following_ = false;
    bool failure_shown_ = false; // the last failure line is in its colour
};

} // namespace qrw
