#pragma once
// The trend window: a time chart of the output voltage, the output current
// and the DC input voltage, each in its own pane over a common time span (1,
// 10 or 60 minutes, 10 by default), updated at each completed poll tick. It
// can be paused, and saves the chart as a PNG image and the points it shows
// as CSV rows with the recording's header.

#include "common/message.h"
#include "ui/trend_history.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>

class QChartView;
class QComboBox;
class QLabel;
class QDateTimeAxis;
class QLineSeries;
class QPushButton;
class QValueAxis;

namespace qrw {

class TrendWindow : public QWidget {
    Q_OBJECT
public:
    enum Pane { OutputVoltage, OutputCurrent, DcInput, pane_count };
    static constexpr std::array<int, 3> spans_minutes{1, 10, 60};

    // `chinese` tells the language of the texts; `messages` shows why a save
    // failed.
    TrendWindow(std::function<bool()> chinese, MessageService& messages, QWidget* parent = nullptr);
    ~TrendWindow() override;

    // A completed poll tick.
    void add(TrendPoint point);
    void retranslate();

    void set_span_minutes(int minutes);
    int span_minutes() const;
    void set_paused(bool paused);
    bool paused() const;

    // Save what is shown; false, after a message saying why, on failure.
    bool save_image(const QString& path);
    bool save_data(const QString& path);
    // Asks for a file name for a save; an empty answer cancels. Replaceable
    // for tests.
    std::function<QString(const QString& title, const QString& suggested, const QString& filter)>
        choose_save_file;

    const TrendHistory& history() const { return history_; }
    QLineSeries* series(Pane pane) const { return panes_[pane].series; }
    QWidget* chart_area() const { return chart_area_; }
    QPushButton* pause_button() const { return pause_; }
    QComboBox* span_box() const { return span_; }

private:
    struct PaneParts {
        QChartView* view = nullptr;
        QLineSeries* series = nullptr;
        QDateTimeAxis* time_axis = nullptr;
        QValueAxis* value_axis = nullptr;
    };

    void redraw();
    void set_series_points();
    void fit_value_axes();
    // The series take new points, and the views draw them, at most once in
    // the time a pixel of the plot stands for; the views draw the line's new
    // segments then, and the whole chart after any other change.
    std::chrono::milliseconds pixel_time() const;
    void new_points_added();
    void draw_new_points();
    void draw_all();
    void ask_and_save_image();
    void ask_and_save_data();
    bool saved(bool ok, const QString& path, const QString& reason);

    std::function<bool()> chinese_;
    MessageService& messages_;
    TrendHistory history_;
    std::array<PaneParts, pane_count> panes_{};
    QWidget* chart_area_ = nullptr;
    QPushButton* pause_ = nullptr;
    QComboBox* span_ = nullptr;
    QPushButton* save_image_ = nullptr;
    QPushButton* save_data_ = nullptr;
    QLabel* span_label_ = nullptr;
    // The time axis's range, in milliseconds since the epoch.
    qint64 shown_from_ms_ = 0;
    qint64 shown_to_ms_ = 0;
    QTimer new_points_timer_;
    QElapsedTimer drawn_;         // since the views last drew
    qint64 drawn_to_ms_ = 0;      // the time of the newest point drawn
    bool points_pending_ = false; // points added that the series lacks
};

} // namespace qrw
