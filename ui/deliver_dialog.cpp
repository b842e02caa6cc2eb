#include "ui/deliver_dialog.h"

#include "ui_deliver_dialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace qrw {

DeliverDialog::DeliverDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::DeliverDialogForm>())
{
    ui_->setupUi(this);
    // A fixed frame with a caption only: no close box, no minimise or
    // maximise button. As a dialog of its owner it stays out of the task bar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(401, 143);
    connect(ui_->DeliverProgress, &QScrollBar::valueChanged, this,
            &DeliverDialog::DeliverProgress_Change);
    connect(ui_->CancelButton, &QPushButton::clicked, this, &DeliverDialog::CancelButton_Click);
}

DeliverDialog::~DeliverDialog() = default;

QScrollBar* DeliverDialog::DeliverProgress() const
{
    return ui_->DeliverProgress;
}

void DeliverDialog::show_modeless()
{
    show();
    raise();
    activateWindow();
}

void DeliverDialog::Load()
{
    setWindowTitle(QStringLiteral("文件传送进程"));
    ui_->Label3->setText(QStringLiteral("写入进程"));
    ui_->Label2->setText(QStringLiteral("已经完成"));
    ui_->CancelButton->setText(QStringLiteral("取消"));
}

void DeliverDialog::DeliverProgress_Change()
{
    const int value = ui_->DeliverProgress->value();
    ui_->Deliver_ProgressBar->setValue(value);
    ui_->Label1->setText(QString::number(value) + u'%');
    if (value == 100) {
        ui_->DeliverProgress->setValue(0); // runs this handler again: 0 and "0%"
        close();
    }
    if (DeliverCancel)
        ui_->DeliverProgress->setValue(0);
}

void DeliverDialog::CancelButton_Click()
{
    cancel_transfer();
    close();
}

void DeliverDialog::cancel_transfer()
{
    ui_->DeliverProgress->setValue(0);
    DeliverCancel = true;
}

void DeliverDialog::showEvent(QShowEvent* event)
{
    // A show that the window system makes (a restore) is not a new loading.
    if (!event->spontaneous()) {
        Load();
        const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen)
            move(screen->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}

void DeliverDialog::closeEvent(QCloseEvent* event)
{
    // The dialog has no close box; a close that the window system still asks
    // for (a keyboard shortcut of the desktop) is the operator cancelling, so
    // that the transfer learns of it.
    if (event->spontaneous())
        cancel_transfer();
    QDialog::closeEvent(event);
}

void DeliverDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape cancels as the Cancel button does, rather than hiding the dialog
    // without telling the transfer.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        CancelButton_Click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DeliverDialog::changeEvent(QEvent* event)
{
    // Disabling the owner disables its child windows too; the dialog must
    // still take the operator's Cancel while the main window is disabled.
    if (event->type() == QEvent::EnabledChange && !isEnabled() &&
        !testAttribute(Qt::WA_ForceDisabled))
        setEnabled(true);
    QDialog::changeEvent(event);
}

} // namespace qrw
