// A stock Modbus RTU master reads the virtual module: proof that its function 3
// replies and exceptions are standard.

#include "sim/virtual_module.h"

#include <QModbusReply>
#include <QModbusRtuSerialClient>
#include <QSerialPort>
#include <QTest>
#include <memory>

using qrw::sim::VirtualModule;

class TestSimModbusMaster : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualModule> module;
    // master opens the port at module's device path, so cleanup() resets master before module.
    std::unique_ptr<QModbusRtuSerialClient> master;

    // Sends the read and waits for its end; the reply is owned by the caller.
    std::unique_ptr<QModbusReply> read(int start, int count)
    {
        // A null reply is passed back as it is; a read not finished within 10 seconds also gives
        // null, so the caller's QVERIFY fails.
        std::unique_ptr<QModbusReply> reply(master->sendReadRequest(
            QModbusDataUnit(QModbusDataUnit::HoldingRegisters, start, quint16(count)), 1));
        if (reply && !QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
            return nullptr;
        return reply;
    }

private slots:
    void init()
    {
        // Each test gets a fresh module and master, so no register set in one test carries over to
        // the next.
        module = std::make_unique<VirtualModule>();
        master = std::make_unique<QModbusRtuSerialClient>();
        // The line is set to 9600 baud, 8 data bits, no parity and two stop bits.
        master->setConnectionParameter(QModbusDevice::SerialPortNameParameter,
                                       module->device_path());
        master->setConnectionParameter(QModbusDevice::SerialBaudRateParameter,
                                       QSerialPort::Baud9600);
        master->setConnectionParameter(QModbusDevice::SerialDataBitsParameter, QSerialPort::Data8);
        master->setConnectionParameter(QModbusDevice::SerialParityParameter, QSerialPort::NoParity);
        master->setConnectionParameter(QModbusDevice::SerialStopBitsParameter,
                                       QSerialPort::TwoStop);
        // With no retries, a wrong reply or a timeout shows up at once instead of being resent.
        master->setNumberOfRetries(0);
        QVERIFY(master->connectDevice());
        QTRY_COMPARE(master->state(), QModbusDevice::ConnectedState);
    }

    void cleanup()
    {
        // The master disconnects and is destroyed before the module, so the port closes while its
        // device still exists.
        master->disconnectDevice();
        master.reset();
        module.reset();
    }

    void reads_holding_registers()
    {
        module->set_register(40, 0xBEEF);
        // Registers 0..20 here and 21..40 below cover the whole readable range.
        const auto first = read(0, 21);
        QVERIFY(first);
        QCOMPARE(first->error(), QModbusDevice::NoError);
        const QModbusDataUnit low = first->result();
        QCOMPARE(low.valueCount(), 21);
        QCOMPARE(low.value(0), 120);
        QCOMPARE(low.value(3), 2415);
        QCOMPARE(low.value(20), 0x12);

        const auto second = read(21, 20);
        QVERIFY(second);
        QCOMPARE(second->error(), QModbusDevice::NoError);
        const QModbusDataUnit high = second->result();
        QCOMPARE(high.startAddress(), 21);
        // QModbusDataUnit indexes values from its start address, so register 27 is value 6.
        QCOMPARE(high.value(27 - 21), 1000);
        QCOMPARE(high.value(40 - 21), 0xBEEF);
    }

    void out_of_range_is_an_exception()
    {
        // Register 40 is readable, as the test above shows, so it is register 41 that puts this
        // read out of range.
        const auto reply = read(40, 2);
        QVERIFY(reply);
        // An exception reply is reported as a protocol error.
        QCOMPARE(reply->error(), QModbusDevice::ProtocolError);
        // The exception code, read from the data: Qt's own isException() trips the
        // undefined-behaviour sanitizer on a function code with the exception bit.
        QCOMPARE(reply->rawResult().data(), QByteArray(1, char(QModbusPdu::IllegalDataAddress)));
    }
};

QTEST_GUILESS_MAIN(TestSimModbusMaster)
#include "tst_sim_modbus_master.moc"
