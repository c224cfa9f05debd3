// Parses one large chunk of RS485 input in a single call and prints the time taken per MiB, for
// streams of short good frames, of bad-checksum frames, and of noise with markers in it. The
// parser's work must grow linearly with the chunk: the figure per MiB stays flat as --mib grows.
//
//   cmake --build build --target bench_uartframing
//   build/tests/bench/bench_uartframing [--mib N]

#include "uartframing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>
#include <cstdio>

namespace {

QByteArray goodFrames(int size)
{
    QByteArray stream;
    const QByteArray frame = UARTFraming::buildFrame(5, QByteArray(1, char(0x03)));
    while (stream.size() < size)
        stream += frame;
    return stream;
}

QByteArray badFrames(int size)
{
    QByteArray frame = UARTFraming::buildFrame(5, QByteArray(1, char(0x03)));
    frame[frame.size() - 1] = char(frame.at(frame.size() - 1) + 1);
    QByteArray stream;
    while (stream.size() < size)
        stream += frame;
    return stream;
}

QByteArray noise(int size)
{
    QRandomGenerator random(7);
    QByteArray stream(size, Qt::Uninitialized);
    for (char &c : stream)
        c = random.bounded(4) == 0 ? UARTFraming::Marker : char(random.bounded(256));
    return stream;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int mib = 1;
    const int at = args.indexOf(QStringLiteral("--mib"));
    if (at > 0 && at + 1 < args.size())
        mib = qBound(1, args.at(at + 1).toInt(), 256);

    const struct {
        const char *name;
        QByteArray (*make)(int);
    } streams[] = {{"good 5-byte frames", goodFrames}, {"bad-checksum frames", badFrames}, {"noise", noise}};

    std::printf("%-22s %8s %10s %10s %8s\n", "stream", "MiB", "frames", "ms", "ms/MiB");
    for (const auto &s : streams) {
        QByteArray buffer = s.make(mib * 1024 * 1024);
        QElapsedTimer timer;
        timer.start();
        const int frames = UARTFraming::parseFrames(buffer).size();
        const qint64 ms = timer.elapsed();
        std::printf("%-22s %8d %10d %10lld %8.1f\n", s.name, mib, frames, static_cast<long long>(ms),
                    double(ms) / mib);
    }
    return 0;
}
