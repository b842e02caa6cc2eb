// How the link judges what came back for a request, and the words for
// outcomes and frames. The replies are built here with an independent CRC.

#include "link/exchange_outcome.h"

#include <QTest>

using namespace qrw;

// QFETCH needs these enums registered as metatypes to carry them through the test-data columns.
Q_DECLARE_METATYPE(ExchangeOutcome)
Q_DECLARE_METATYPE(ReplyContent)

namespace {

// Computes the Modbus CRC-16 bit by bit, apart from the link's own code: it starts at 0xFFFF, XORs
// in each byte, then shifts right eight times, XORing 0xA001 whenever a 1 bit is shifted out.
std::uint16_t reference_crc(QByteArrayView bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= std::uint8_t(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    return crc;
}

// The bytes given in hex, followed by their CRC (low byte first).
QByteArray framed(const char* hex)
{
    // Hex text is turned into bytes first, so the CRC covers the raw frame and not its text.
    QByteArray out = QByteArray::fromHex(hex);
    const std::uint16_t crc = reference_crc(out);
    // The CRC goes low byte first, the order a well-formed reply carries it.
    out.append(char(crc & 0xFF));
    out.append(char(crc >> 8));
    return out;
}

// A reply to a read of 21 registers: header, then 42 data bytes.
QByteArray read_reply(const char* header)
{
    // 84 hex '1' characters decode to 42 bytes of 0x11. With the 3-byte header and 2 CRC bytes,
    // the reply is 47 bytes long.
    return framed(QByteArray(header).append(QByteArray(84, '1')).constData());
}

// A read of 21 registers from 0 at address 1, with its CRC. Its reply is the 47-byte frame that
// read_reply builds.
const QByteArray first_read = QByteArray::fromHex("0103000000158405");
// A command frame to address 0. Its reply is judged only by its length, not by its content.
const QByteArray command_0 = QByteArray::fromHex("0009F0000000EF1A");

} // namespace

class ExchangeOutcomeTest : public QObject {
    Q_OBJECT
private slots:
    void judge_reply_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("expected");
        QTest::addColumn<ReplyContent>("content");
        QTest::addColumn<ExchangeOutcome>("outcome");
        QTest::addColumn<int>("code");
        // Examined replies are checked for address, function, byte count and CRC; NotExamined ones
        // only for length or an exception.
        const auto examined = ReplyContent::Examined;
        const auto as_is = ReplyContent::NotExamined;
        QByteArray bad_crc = read_reply("01032A");
        // Byte 46 is the last of the 47, the CRC's high byte; flipping its low bit spoils only the
        // CRC.
        bad_crc[46] = char(bad_crc[46] ^ 0x01);

        // Rows give the request, the reply, the expected length, the content mode, the outcome,
        // and the exception code, which is 0 for any non-exception outcome.
        QTest::newRow("the reply") << first_read << read_reply("01032A") << 47 << examined
                                   << ExchangeOutcome::Accepted << 0;
        QTest::newRow("nothing") << first_read << QByteArray() << 47 << examined
                                 << ExchangeOutcome::Timeout << 0;
        // Length is judged before content: one byte short or one byte over is WrongLength, even
        // though the bytes that are there still match.
        QTest::newRow("one byte short") << first_read << read_reply("01032A").chopped(1) << 47
                                        << examined << ExchangeOutcome::WrongLength << 0;
        QTest::newRow("one byte more") << first_read << read_reply("01032A") + '\0' << 47
                                       << examined << ExchangeOutcome::WrongLength << 0;
        QTest::newRow("bad CRC") << first_read << bad_crc << 47 << examined
                                 << ExchangeOutcome::BadCrc << 0;
        // A 47-byte reply with a good CRC whose address, function or byte count differs from the
        // request is a Mismatch.
        QTest::newRow("from another address") << first_read << read_reply("02032A") << 47
                                              << examined << ExchangeOutcome::Mismatch << 0;
        QTest::newRow("another function") << first_read << read_reply("01042A") << 47 << examined
                                          << ExchangeOutcome::Mismatch << 0;
        QTest::newRow("another byte count") << first_read << read_reply("010328") << 47 << examined
                                            << ExchangeOutcome::Mismatch << 0;
        // 0x83 is function 3 with its high bit set. From the right address and with a good CRC it
        // is an exception, and its code, here 2, is reported.
        QTest::newRow("exception") << first_read << framed("018302") << 47 << examined
                                   << ExchangeOutcome::ExceptionReply << 2;
        // An exception frame from another address, or one with a bad CRC, is not taken as an
        // exception. At 5 bytes it is then judged as the wrong length.
        QTest::newRow("exception, another address")
            << first_read << framed("028302") << 47 << examined << ExchangeOutcome::WrongLength
            << 0;
        QTest::newRow("exception, bad CRC") << first_read << framed("018302").chopped(1) + 'x' << 47
                                            << examined << ExchangeOutcome::WrongLength << 0;
        // In NotExamined mode any 8 bytes are accepted, even plain text.
        QTest::newRow("command, any eight bytes")
            << command_0 << QByteArray("anything") << 8 << as_is << ExchangeOutcome::Accepted << 0;
        QTest::newRow("command, seven bytes")
            << command_0 << command_0.chopped(1) << 8 << as_is << ExchangeOutcome::WrongLength << 0;
        // A command reply can still be an exception: 0x89 is the command function with its high
        // bit set, carrying code 1.
        QTest::newRow("command, exception")
            << command_0 << framed("008901") << 8 << as_is << ExchangeOutcome::ExceptionReply << 1;
    }
    void judge_reply()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(int, expected);
        QFETCH(ReplyContent, content);
        QFETCH(ExchangeOutcome, outcome);
        QFETCH(int, code);

        // Besides the outcome, the detail records the byte count received and the count expected,
        // so the texts below can report both.
        const OutcomeDetail detail = qrw::judge_reply(request, reply, expected, content);
        QCOMPARE(detail.outcome, outcome);
        // For an empty reply this is 0, which the Timeout row relies on.
        QCOMPARE(detail.got, reply.size());
        QCOMPARE(detail.expected, expected);
        QCOMPARE(int(detail.exception_code), code);
    }

    // The texts the command line prints as reasons and the monitor shows.
    void outcome_text_data()
    {
        // OutcomeDetail fields go in this order: outcome, bytes got, bytes expected, exception
        // code, then a wait in ms that the time-out text reports.
        QTest::addColumn<OutcomeDetail>("detail");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("text");
        // The time-out text takes its 400 ms from the detail's fifth field, not from any fixed
        // value.
        QTest::newRow("time-out") << OutcomeDetail{ExchangeOutcome::Timeout, 0, 47, 0, 400} << false
                                  << "time-out: no reply within 400 ms";
        QTest::newRow("wrong length") << OutcomeDetail{ExchangeOutcome::WrongLength, 12, 47}
                                      << false << "wrong length: got 12 of 47 bytes";
        QTest::newRow("wrong length, Chinese")
            << OutcomeDetail{ExchangeOutcome::WrongLength, 12, 47} << true
            << "长度错误：收到 12 字节，应为 47 字节";
        QTest::newRow("exception") << OutcomeDetail{ExchangeOutcome::ExceptionReply, 5, 47, 2}
                                   << false << "exception reply: code 2";
        QTest::newRow("refused") << OutcomeDetail{ExchangeOutcome::Refused} << false
                                 << "refused: another exchange is in progress";
    }
    void outcome_text()
    {
        QFETCH(OutcomeDetail, detail);
        QFETCH(bool, chinese);
        QFETCH(QString, text);
        QCOMPARE(qrw::outcome_text(detail, chinese), text);
    }

    // Checks every enumerator value from Accepted through TakenOver, in both languages. The number
    // of the value is printed if its text is empty.
    void every_outcome_has_words()
    {
        // The loop steps through integer values, so it covers exactly the values lying between
        // these two enumerators.
        for (int o = int(ExchangeOutcome::Accepted); o <= int(ExchangeOutcome::TakenOver); ++o)
            for (bool chinese : {false, true})
                QVERIFY2(!qrw::outcome_text({ExchangeOutcome(o)}, chinese).isEmpty(),
                         qPrintable(QString::number(o)));
    }

    void describe_frame_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("is_reply");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        // A block frame. Its description counts 14 bytes, the length that the frame itself
        // carries.
        const QByteArray block =
            QByteArray::fromHex("000AF0000E010000000000000000000000E803C309");
        QTest::newRow("read") << first_read << false << "read 21 registers from 0"
                              << "读 21 个寄存器，自 0 起";
        QTest::newRow("second read")
            << QByteArray::fromHex("0103001500145401") << false << "read 20 registers from 21"
            << "读 20 个寄存器，自 21 起";
        QTest::newRow("read reply") << read_reply("01032A") << true << "reply 42 data bytes"
                                    << "应答 42 个数据字节";
        // The same 8 bytes are described as a request or as its echo, depending only on is_reply.
        QTest::newRow("command") << QByteArray::fromHex("0009F00000012EDA") << false
                                 << "command 1 to F000"
                                 << "命令 1 至 F000";
        QTest::newRow("command echo")
            << QByteArray::fromHex("0009F00000012EDA") << true << "echo of command 1 to F000"
            << "回送：命令 1 至 F000";
        QTest::newRow("block") << block << false << "block of 14 bytes"
                               << "14 字节数据块";
        QTest::newRow("exception") << framed("018302") << true << "exception 2 to function 3"
                                   << "功能 3 的异常 2";
        // An empty reply is described as no reply at all, not as 0 bytes.
        QTest::newRow("nothing") << QByteArray() << true << "no reply"
                                 << "无应答";
        // Bytes that form no known frame are described only by their count, in the singular for
        // one byte.
        QTest::newRow("stray bytes") << QByteArray("\xFF\x00\x55", 3) << true << "3 bytes"
                                     << "3 字节";
        QTest::newRow("one byte") << QByteArray("\x01", 1) << false << "1 byte"
                                  << "1 字节";
    }
    void describe_frame()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, is_reply);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        // Each frame is described in both languages, with the last argument choosing Chinese.
        QCOMPARE(qrw::describe_frame(frame, is_reply, false), english);
        QCOMPARE(qrw::describe_frame(frame, is_reply, true), chinese);
    }
};

QTEST_APPLESS_MAIN(ExchangeOutcomeTest)
#include "tst_exchange_outcome.moc"
