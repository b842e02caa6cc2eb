// qrw418: the service tool for the QRW418 controller module.

#include "app/stop_requests.h"
#include "ui/main_window.h"
#include "ui/message_box_service.h"
#include "ui/status_tools.h"

#include <QApplication>
#include <QCommandLineParser>

namespace {

struct Options {
    QCommandLineOption record{
        QStringLiteral("record"),
        QStringLiteral("Record the live values to the CSV file FILE from start-up on, one row "
                       "per completed poll (appended when FILE exists)."),
        QStringLiteral("FILE")};
};

void describe(QCommandLineParser& parser, const Options& options)
{
    parser.setApplicationDescription(
        QStringLiteral("Service tool for the QRW418 controller module: shows its live values "
                       "over a serial port, records them, and calibrates its DC input-voltage "
                       "measurement."));
    // "-reverse" and the like are the toolkit's own options, not letters of ours.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(options.record);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication::setApplicationName(QStringLiteral("qrw418"));
    QApplication::setApplicationVersion(QStringLiteral(QRW418_VERSION));

    // --help and --version answer without the window's application object, so
    // that they need no display.
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        Options options;
        QCommandLineParser early;
        describe(early, options);
        (void)early.parse(arguments);
        if (early.isSet(QStringLiteral("help")) || early.isSet(QStringLiteral("version"))) {
            QCoreApplication core(argc, argv);
            early.process(core); // prints and ends the program
            return 0;
        }
    }

    QApplication app(argc, argv);
    Options options;
    QCommandLineParser parser;
    describe(parser, options);
    parser.process(app);

    // Caught before the ports are touched: a request to end during the start-up
    // waits for the event loop, so the lock file of an opened port is removed.
    qrw::StopRequests stop_requests;
    qrw::QMessageBoxService messages;
    qrw::MainWindow window(messages, qrw::PortMap::from_environment());
    QObject::connect(&stop_requests, &qrw::StopRequests::requested, &window,
                     &qrw::MainWindow::end_on_request);
    // Without a map in the environment, adapters plugged in later join the
    // port list when it opens.
    if (qEnvironmentVariable("QRW418_PORTS").trimmed().isEmpty())
        window.ports().set_port_source(&qrw::PortMap::from_system);
    window.Load();
    window.show();
    if (parser.isSet(options.record))
        window.status_tools().start_recording(parser.value(options.record));
    return app.exec();
}
