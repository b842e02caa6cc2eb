#pragma once
// The trend window: a time chart of the output voltage, the output current
// and the DC input voltage, each in its own pane over a common time span (1,
// 10 or 60 minutes, 10 by default), updated at each completed poll tick. It
// can be paused, and saves the chart as a PNG image and the points it shows
// as CSV rows with the recording's header.
//
// A pane's line goes through at most the lowest and the highest point of
// each column of two pixels, drawn as the chart draws a line series. Its
// finished columns are drawn once into a picture of the plot; its newest
// columns, the tail, which a tick changes, are drawn over the picture at
// each repaint. A tick thus changes no item of the chart: the window only
// repaints where the line grew. The history and the saved data keep every
// point.

#include "common/message.h"
#include "ui/trend_history.h"

#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

class QChartView;
class QGraphicsItem;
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
    // The graphics item type of the picture that shows a pane's finished
    // columns in its chart.
    static constexpr int finished_line_type = 65536 + 418;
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
    // The points the pane's line goes through as drawn, oldest first.
    QList<QPointF> shown_points(Pane pane) const;
    QWidget* chart_area() const { return chart_area_; }
    QPushButton* pause_button() const { return pause_; }
    QComboBox* span_box() const { return span_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    class FinishedLine;
    struct PaneParts {
        QChartView* view = nullptr;
        // The line, left to right: the finished columns before tail_column,
        // drawn into the picture of `finished_line`, and the tail from
        // tail_column on, which starts at the last finished point and which
        // `finished_line` draws over its picture.
        QList<QPointF> finished;
        FinishedLine* finished_line = nullptr;
        // The pane's series: it gives the line its pen and the axes their
        // series, and holds no points, so that a tick changes no item of the
        // chart and the chart lays nothing out again.
        QLineSeries* series = nullptr;
        int tail_column = 0;
        QDateTimeAxis* time_axis = nullptr;
        QValueAxis* value_axis = nullptr;
        TimeColumns columns;   // of the plot, as last laid out
        int drawn_column = -1; // the column of the newest point drawn
    };

    void redraw();
    void set_series_points();
    void restart_finished_line(int pane);
    QList<QPointF> thinned_columns(int pane, int from_column, int to_column) const;
    QList<QPointF> columns_after(int pane, int from_column, int to_column) const;
    QLineSeries* add_series(int pane);
    void fit_value_axes();
    // A point that starts a new column is drawn at once, with the rest
    // of the column before it; the others of a column are drawn with the next
    // column's first, or by a timer should that not come in time.
    void new_points_added();
    void draw_new_points();
    void draw_all();
    void plot_area_changed(int pane, const QRectF& area);
    bool align_plots();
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
    // The time axis's range, in milliseconds since the epoch, and the
    // newest point it follows (time_axis()).
    qint64 shown_from_ms_ = 0;
    qint64 shown_to_ms_ = 0;
    qint64 axis_newest_ms_ = 0;
    QTimer new_points_timer_;
    bool points_pending_ = false; // points added that the series lack
    bool stale_ = false;          // points added while hidden
    bool redraw_queued_ = false;
};

} // namespace qrw
