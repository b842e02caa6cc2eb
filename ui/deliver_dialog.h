#pragma once
// The transfer progress dialog: a bar, a percentage and a Cancel button,
// driven by a hidden counter from 0 to 100. Whoever runs a transfer sets the
// counter and reads DeliverCancel to learn whether the operator cancelled.
// The dialog is modeless; its owner disables the main window while it shows,
// and only its owner enables the main window again. The dialog itself stays
// usable meanwhile: a window of its own, it does not follow its owner into
// the disabled state.

#include <QDialog>
#include <QScrollBar>
#include <memory>

namespace Ui {
class DeliverDialogForm;
}

namespace qrw {

class DeliverDialog : public QDialog {
    Q_OBJECT
public:
    explicit DeliverDialog(QWidget* parent = nullptr);
    ~DeliverDialog() override;

    // True once the operator cancelled; kept after the dialog closes until
    // the owner clears it for the next transfer.
    bool DeliverCancel = false;

    // The counter, 0 to 100: setting it moves the bar.
    QScrollBar* DeliverProgress() const;
    Ui::DeliverDialogForm& ui() { return *ui_; }

    // Shows the dialog without blocking, centred on the screen, in front.
    void show_modeless();

    // Event handlers.
    // Sets the dialog's Chinese texts; runs on every showing.
    void Load();
    // Shows the counter on the bar and as "n%"; closes the dialog at 100;
    // sends the counter back to 0 once the operator has cancelled.
    void DeliverProgress_Change();
    // Cancels: counter to 0, DeliverCancel set, dialog closed.
    void CancelButton_Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void cancel_transfer();

    std::unique_ptr<Ui::DeliverDialogForm> ui_;
};

} // namespace qrw
