#pragma once
// The link monitor: a live table of the frames the link sends and receives,
// what they mean, their reply times and why an exchange failed, with the
// counters since it opened. It observes the link only while it exists, so a
// closed monitor costs the poll nothing. It is a window of its own, not a
// child of the main window, so that it stays usable while a calibration
// disables the main window.

#include "ui/link_monitor_model.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTableView;
class QTableWidget;

namespace qrw {

class ModuleLink;

class LinkMonitorWindow : public QWidget {
    Q_OBJECT
public:
    LinkMonitorWindow(ModuleLink& link, bool chinese, QWidget* parent = nullptr);
    ~LinkMonitorWindow() override;

    // Sets every text in the chosen language.
    void retranslate(bool chinese);

    // Writes the rows shown, one tab-separated line each, as UTF-8 text.
    // False, with the reason shown in the window, when the file could not be
    // written; an existing file is then left as it was.
    bool save_to(const QString& path);
    // The selected rows as lines, as Copy puts them on the clipboard.
    QString selected_lines() const;

    LinkMonitorModel& model() { return model_; }
    QTableView* table() const { return table_; }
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
    QTableView* table_;
    QTableWidget* details_;
    QString save_message_;
};

} // namespace qrw
