// bench_poll_floor: the floor under the poll's cost. A minimal window of the
// main window's size and fonts, with no serial line and none of the tool's
// layers, that changes what the poll changes at the poll's rhythm: each tick
// the send lamp turns green; when the first reply would have come in the
// receive lamp turns green, the send lamp white, the ten value texts and the
// four input indicators are set; when the second reply would have come in both
// lamps turn white. A clock shows the date and time each second, as the main
// window's does. Whatever the tool spends beyond this is its own.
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

// The texts a module that holds still shows each tick.
constexpr std::array<const char*, 10> value_texts{"24.0", "23.9", "1.25", "50.0", "1",
                                                  "120",  "50.0", "80.0", "50.0", "V1.00"};

class FloorWindow : public QWidget {
public:
    FloorWindow()
    {
        // The main window's size and fonts: "宋体" 9 pt for the window, Arial
        // 9 pt for the values, with the same stand-ins where they are missing.
        setFixedSize(619, 231);
        setWindowTitle(QStringLiteral("floor"));
        QFont window_font(QStringLiteral("宋体"), 9);
        setFont(window_font);
        QFont value_font(QStringLiteral("Arial"), 9);
        for (std::size_t i = 0; i < values_.size(); ++i) {
            auto* label = new QLabel(this);
            label->setFont(value_font);
            label->setGeometry(16 + int(i % 5) * 110, 20 + int(i / 5) * 30, 90, 18);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            values_[i] = label;
        }
        date_ = new QLabel(this);
        time_ = new QLabel(this);
        date_->setGeometry(440, 200, 80, 18);
        time_->setGeometry(530, 200, 70, 18);
        send_ = new Swatch(this, {300, 120, 15, 13});
        receive_ = new Swatch(this, {330, 120, 15, 13});
        for (std::size_t i = 0; i < inputs_.size(); ++i)
            inputs_[i] = new Swatch(this, {16 + int(i) * 40, 160, 30, 20});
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
