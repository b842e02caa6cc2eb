// bench_poll_floor: the floor under the poll's cost. A minimal window of the
// main window's size, faces and static captions, with no serial line and none
// of the tool's layers, that changes what the poll changes at the poll's
// rhythm: each tick the send lamp turns green; when the first reply would have
// come in the receive lamp turns green, the send lamp white, the ten value
// texts and the four input indicators are set; when the second reply would
// have come in both lamps turn white. A clock shows the date and time each
// second, as the main window's does. Whatever the tool spends beyond this is
// its own.
//
// At its first show it draws what the main window draws in Chinese before any
// reply: every caption, the value texts at rest ("0", "---"), the entry boxes'
// texts and the clock, in the same faces and sizes at the same places, as
// plain labels. So it loads the faces the main window loads (the "宋体" and
// Arial stand-ins, the Chinese fallback behind Arial's captions, the bold
// italic face of the "QRW418" caption) and lays out the same glyphs, but has
// no frames, buttons, boxes, lists or styles of its own.
//
//   bench_poll_floor [--seconds N] [--interval-ms I] [--replies-ms A,B] [--early-ms E]
//
// With --seconds N (N > 0) it runs N * 1000 / I ticks and then prints, on
// standard output, one line "early CPU_MS" at E ms after the window was shown
// and one line "end CPU_MS WALL_MS TICKS VMRSS_KIB" at its end, CPU and wall
// time counted from the moment it was shown; with N = 0 it runs until it is
// stopped (the start-up benchmark times its window).

#include "bench/bench_kit.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

using namespace std::chrono_literals;
using qrw::bench::Clock;
using qrw::bench::process_cpu_ms;
using qrw::bench::resident_kib;

// A filled rectangle with a thin dark border, repainted when its colour
// changes: the least a lamp can cost.
class Swatch : public QWidget {
public:
    Swatch(QWidget* parent, QRect geometry) : QWidget(parent) { setGeometry(geometry); }
    void set_colour(const QColor& colour)
    {
        if (colour == colour_)
            return;
        colour_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), colour_);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    QColor colour_ = Qt::white;
};

// The texts a module that holds still shows each tick, in the order of
// value_places.
constexpr std::array<const char*, 10> value_texts{"24.0", "23.9", "1.25", "50.0", "1",
                                                  "120",  "50.0", "80.0", "50.0", "V1.00"};

enum class Face { Song, Arial, ArialBlackBoldItalic };

// A text of the window: where, in which face, aligned how, in which colour.
struct Text {
    const char* text; // UTF-8
    Face face;
    QRect place;
    Qt::Alignment align;
    QRgb colour;
};

constexpr Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment centre = Qt::AlignCenter;
constexpr QRgb black = 0xff000000;
constexpr QRgb title_blue = 0xff0000ff;
constexpr QRgb value_brown = 0xffc04000;
constexpr QRgb name_green = 0xff004000;

// The main window's texts that stay as they are while it polls: the frames'
// titles, the captions beside the values, the fixed line settings, the
// buttons' and the language choice's captions, the entry boxes' texts.
const std::array<Text, 35> caption_texts{{
    {"输入电位器", Face::Arial, {22, 8, 70, 14}, left, title_blue},
    {"输入口状态", Face::Arial, {302, 8, 70, 14}, left, title_blue},
    {"串口设置", Face::Arial, {422, 8, 56, 14}, left, title_blue},
    {"输入电压校准", Face::Arial, {22, 104, 84, 14}, left, title_blue},
    {"输出值", Face::Arial, {22, 152, 42, 14}, left, title_blue},
    {"语言选择", Face::Arial, {422, 152, 56, 14}, left, title_blue},
    {"Time", Face::Arial, {24, 24, 36, 17}, left, black},
    {"Preset", Face::Arial, {156, 24, 40, 17}, left, black},
    {"Mult", Face::Arial, {24, 48, 36, 17}, left, black},
    {"PWM", Face::Arial, {156, 48, 40, 17}, left, black},
    {"Limit", Face::Arial, {24, 72, 36, 17}, left, black},
    {"UP", Face::Arial, {304, 24, 60, 15}, left, black},
    {"DOWN", Face::Arial, {304, 40, 60, 15}, left, black},
    {"PRESET", Face::Arial, {304, 56, 60, 15}, left, black},
    {"VIN EN", Face::Arial, {304, 72, 60, 15}, left, black},
    {"COM 端口", Face::Arial, {424, 26, 92, 17}, right, black},
    {"波特率", Face::Arial, {424, 55, 92, 17}, right, black},
    {"数据位", Face::Arial, {424, 75, 92, 17}, right, black},
    {"奇偶校验位", Face::Arial, {424, 95, 92, 17}, right, black},
    {"停止位", Face::Arial, {424, 115, 92, 17}, right, black},
    {"9600", Face::Arial, {522, 55, 60, 17}, left, black},
    {"8", Face::Arial, {522, 75, 60, 17}, left, black},
    {"No", Face::Arial, {522, 95, 60, 17}, left, black},
    {"2", Face::Arial, {522, 115, 60, 17}, left, black},
    {"DC", Face::Arial, {24, 120, 28, 17}, left, black},
    {"V", Face::Arial, {109, 120, 15, 17}, left, value_brown},
    {"设置", Face::Arial, {180, 118, 60, 22}, centre, black},
    {"5.0", Face::Song, {300, 119, 56, 19}, left, black},
    {"V", Face::Arial, {362, 120, 15, 17}, left, value_brown},
    {"Vout", Face::Arial, {24, 168, 28, 17}, left, black},
    {"Iout", Face::Arial, {148, 168, 28, 17}, left, black},
    {"PWM", Face::Arial, {272, 168, 31, 17}, left, black},
    {"中文", Face::Arial, {451, 168, 62, 17}, left, black},
    {"English", Face::Arial, {535, 168, 62, 17}, left, black},
    {"模块版本", Face::Arial, {48, 208, 132, 17}, centre, black},
}};
const std::array<Text, 2> hint_texts{{
    {"QRW418", Face::ArialBlackBoldItalic, {308, 204, 79, 24}, centre, name_green},
    {"1", Face::Song, {396, 208, 30, 17}, centre, black},
}};

// Where the main window shows the ten values (in the order of value_texts:
// DC input, Vout, Iout, PWM, Mult, Time, Preset, Limit, PWM setting, version)
// and their texts before the first reply.
const std::array<Text, 10> value_places{{
    {"0", Face::Arial, {53, 120, 55, 17}, centre, value_brown},
    {"0", Face::Arial, {53, 168, 89, 17}, left, value_brown},
    {"0", Face::Arial, {177, 168, 89, 17}, left, value_brown},
    {"0", Face::Arial, {304, 168, 89, 17}, left, value_brown},
    {"0", Face::Arial, {60, 48, 92, 17}, left, value_brown},
    {"0", Face::Arial, {60, 24, 92, 17}, left, value_brown},
    {"0", Face::Arial, {196, 24, 80, 17}, left, value_brown},
    {"0", Face::Arial, {60, 72, 133, 17}, left, value_brown},
    {"0", Face::Arial, {196, 48, 80, 17}, left, value_brown},
    {"---", Face::Arial, {184, 208, 116, 17}, centre, value_brown},
}};

QFont face_font(Face face)
{
    switch (face) {
    case Face::Song:
        return QFont(QStringLiteral("宋体"), 9);
    case Face::Arial:
        return QFont(QStringLiteral("Arial"), 9);
    case Face::ArialBlackBoldItalic:
        break;
    }
    return QFont(QStringLiteral("Arial Black"), 9, QFont::Bold, true);
}

QLabel* make_label(QWidget* parent, const Text& text)
{
    auto* label = new QLabel(QString::fromUtf8(text.text), parent);
    if (text.face != Face::Song) // the window's own face otherwise
        label->setFont(face_font(text.face));
    label->setGeometry(text.place);
    label->setAlignment(text.align);
    if (text.colour != black) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgb(text.colour));
        label->setPalette(palette);
    }
    return label;
}

class FloorWindow : public QWidget {
public:
    FloorWindow()
    {
        // The main window's size and window face: "宋体" 9 pt, with the same
        // stand-ins where it is missing.
        setFixedSize(619, 231);
        setWindowTitle(QStringLiteral("floor"));
        setFont(face_font(Face::Song));
        for (const Text& text : caption_texts)
            make_label(this, text);
        for (const Text& text : hint_texts)
            make_label(this, text);
        for (std::size_t i = 0; i < values_.size(); ++i)
            values_[i] = make_label(this, value_places[i]);
        date_ = new QLabel(this);
        time_ = new QLabel(this);
        date_->setGeometry(500, 208, 60, 17);
        date_->setAlignment(centre);
        time_->setGeometry(566, 208, 49, 17);
        // The lamps side by side where the main window has them, apart from
        // every text.
        send_ = new Swatch(this, {466, 212, 15, 13});
        receive_ = new Swatch(this, {482, 212, 15, 13});
        for (std::size_t i = 0; i < inputs_.size(); ++i)
            inputs_[i] = new Swatch(this, {368, 24 + int(i) * 16, 17, 15});
        show_clock();
    }

    // The poll tick: the lamps and texts as the link and the poll set them.
    void tick(std::chrono::milliseconds first_reply, std::chrono::milliseconds second_reply)
    {
        receive_->set_colour(Qt::white);
        send_->set_colour(Qt::green);
        first_.start(first_reply);
        second_gap_ = second_reply;
    }
    void arm()
    {
        first_.setSingleShot(true);
        second_.setSingleShot(true);
        first_.setTimerType(Qt::PreciseTimer);
        second_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&first_, &QTimer::timeout, [this] {
            receive_->set_colour(Qt::green);
            send_->set_colour(Qt::white);
            for (std::size_t i = 0; i < values_.size(); ++i)
                values_[i]->setText(QString::fromLatin1(value_texts[i]));
            for (Swatch* input : inputs_)
                input->set_colour(palette().color(QPalette::Button));
            second_.start(second_gap_);
        });
        QObject::connect(&second_, &QTimer::timeout, [this] {
            receive_->set_colour(Qt::white);
            send_->set_colour(Qt::white);
        });
    }
    void show_clock()
    {
        const QDateTime now = QDateTime::currentDateTime();
        date_->setText(now.toString(QStringLiteral("yyyy-MM-dd")));
        time_->setText(now.toString(QStringLiteral("HH:mm:ss")));
    }

private:
    std::array<QLabel*, 10> values_{};
    QLabel* date_ = nullptr;
    QLabel* time_ = nullptr;
    Swatch* send_ = nullptr;
    Swatch* receive_ = nullptr;
    std::array<Swatch*, 4> inputs_{};
    QTimer first_;
    QTimer second_;
    std::chrono::milliseconds second_gap_{0};
};

[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: bench_poll_floor [--seconds N] [--interval-ms I] "
                         "[--replies-ms A,B] [--early-ms E]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int seconds = 0;
    int interval_ms = 500;
    int first_ms = 54;
    int second_ms = 52;
    int early_ms = 10'000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            usage();
        const std::string value = argv[++i];
        if (arg == "--seconds")
            seconds = std::atoi(value.c_str());
        else if (arg == "--interval-ms")
            interval_ms = std::atoi(value.c_str());
        else if (arg == "--early-ms")
            early_ms = std::atoi(value.c_str());
        else if (arg == "--replies-ms" &&
                 std::sscanf(value.c_str(), "%d,%d", &first_ms, &second_ms) == 2)
            continue;
        else
            usage();
    }
    if (seconds < 0 || interval_ms < 1 || first_ms < 0 || second_ms < 0 ||
        first_ms + second_ms >= interval_ms)
        usage();

    // The stand-ins the tool names for its Windows faces.
    QFont::insertSubstitutions(QStringLiteral("宋体"),
                               {QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                                QStringLiteral("WenQuanYi Zen Hei Mono")});
    QFont::insertSubstitutions(QStringLiteral("Arial"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
    QApplication app(argc, argv);
    FloorWindow window;
    window.arm();
    window.show();

    const double cpu0 = process_cpu_ms();
    const auto wall0 = Clock::now();
    const int due = seconds * 1000 / interval_ms;
    int ticks = 0;
    QTimer poll; // a coarse timer, as the window's poll timer is
    poll.setInterval(interval_ms);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        window.tick(std::chrono::milliseconds(first_ms), std::chrono::milliseconds(second_ms));
        if (seconds > 0 && ++ticks == due)
            // The second reply's lamps, then the figures.
            QTimer::singleShot(first_ms + second_ms + 10, Qt::PreciseTimer, [&] {
                const double wall_ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - wall0).count();
                std::printf("end %.3f %.3f %d %ld\n", process_cpu_ms() - cpu0, wall_ms, ticks,
                            resident_kib());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
    });
    QTimer clock;
    clock.setInterval(1s);
    QObject::connect(&clock, &QTimer::timeout, [&] { window.show_clock(); });
    if (seconds > 0)
        QTimer::singleShot(early_ms, Qt::PreciseTimer, [&] {
            std::printf("early %.3f\n", process_cpu_ms() - cpu0);
            std::fflush(stdout);
        });
    poll.start();
    clock.start();
    return app.exec();
}
