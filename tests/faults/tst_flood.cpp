// A peer that sends without pause: the port holds no more than its read
// buffer's worth of input for the program, however much the peer sends, and
// takes in bytes again as soon as the input has been discarded.

#include "link/com1.h"

#include <QCoreApplication>
#include <QTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace qrw;

class FloodTest : public QObject {
    Q_OBJECT

private slots:
    void a_flood_is_held_to_the_read_buffer()
    {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(master >= 0);
        QCOMPARE(::grantpt(master), 0);
        QCOMPARE(::unlockpt(master), 0);
        PortMap map;
        map.set_device(1, QString::fromLocal8Bit(::ptsname(master)));
        Com1 port(map);
        QCOMPARE(port.set_comm_port(1), ComError::None);
        QCOMPARE(port.open(), ComError::None);
        QCOMPARE(port.apply_settings(u"9600,n,8,2"), ComError::None);

        // Sends until a mebibyte is out or the line takes no more for a
        // good while, letting the port read all along.
        const QByteArray chunk(4096, '\x55');
        qint64 sent = 0;
        int refused = 0;
        while (sent < (1 << 20) && refused < 200) {
            const ssize_t n = ::write(master, chunk.constData(), size_t(chunk.size()));
            if (n > 0) {
                sent += n;
                refused = 0;
            } else {
                ++refused;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QVERIFY(sent > 4 * Com1::read_buffer_size);
        QVERIFY2(port.bytes_waiting() <= Com1::read_buffer_size,
                 qPrintable(QString::number(port.bytes_waiting())));

        // Once the input is discarded, what comes next is taken in again.
        QCOMPARE(port.discard_input(), ComError::None);
        QCOMPARE(port.bytes_waiting(), qsizetype(0));
        QCOMPARE(::write(master, "\x01\x02\x03\x04\x05\x06\x07\x08", 8), ssize_t(8));
        QTRY_COMPARE_WITH_TIMEOUT(port.bytes_waiting(), qsizetype(8), 5000);
        QCOMPARE(port.take_input(), QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
        ::close(master);
    }
};

QTEST_MAIN(FloodTest)
#include "tst_flood.moc"
