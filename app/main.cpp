// qrw418: the service tool for the QRW418 controller module.

#include "ui/main_window.h"
#include "ui/message_box_service.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qrw418"));
    QApplication::setApplicationVersion(QStringLiteral(QRW418_VERSION));

    qrw::QMessageBoxService messages;
    qrw::MainWindow window(messages, qrw::PortMap::from_environment());
    window.Load();
    window.show();
    return app.exec();
}
