#pragma once
// The link monitor's table. Frames only ever come at the end of the rows and
// the oldest go from the front at the capacity, so most changes leave every
// row already drawn as it is, or move it up by whole rows. A plain table view
// lays out and repaints its whole viewport for any row added; this one, when
// rows were only added at the end or dropped from the front since it last
// laid out, moves the drawn rows up by the rows dropped, and draws only the
// new rows that are in sight. Any other change (a reset, new texts, a change
// of font or style) lays out and draws everything as usual. Rows are all of
// one height, so the view never measures their contents.
//
// The rows of a poll tick come one by one within a fraction of a second: while
// held, the table lays none of them out, and lays them out together when let
// go.

#include <QTableView>

namespace qrw {

class LinkMonitorTable : public QTableView {
    Q_OBJECT
public:
    explicit LinkMonitorTable(QWidget* parent = nullptr);

    // Rows added or dropped while held are laid out at release().
    void hold() { holding_ = true; }
    void release();
    bool holding() const { return holding_; }

    void setModel(QAbstractItemModel* model) override;
    void doItemsLayout() override;

protected:
    void updateGeometries() override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rows_added(const QModelIndex& parent, int first, int last);
    void rows_dropped(const QModelIndex& parent, int first, int last);
    void draw_all() { draw_all_ = true; }

    bool holding_ = false;
    bool layout_held_ = false; // a layout came while held
    bool draw_all_ = true;     // the next layout draws everything
    int first_new_row_ = -1;   // the first row added since the last layout
    int dropped_in_front_ = 0; // rows dropped from the front since then
    int laid_out_rows_ = 0;    // the rows when the scroll range was last set
};

} // namespace qrw
