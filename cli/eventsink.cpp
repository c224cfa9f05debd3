/*
 * Turns a run's records and operation events into JSON Lines on the out stream and human text on
 * the error stream, each write flushed at once. Per-device Operation entries, created by begin and
 * dropped by end, hold the percent, byte total, timer and last bar that progress needs. On a
 * terminal, progress redraws a bar in place; elsewhere it prints one line per 10 % step. With
 * device rows on, bars live in an ordered block below the text: each text line first erases the
 * block, prints, then redraws it, so lines land above the bars. finishBar turns a bar into a
 * lasting line once its operation reaches 100 %, logs a message or ends.
 */
#include "eventsink.h"

#include <QCoreApplication>
#include <QJsonDocument>

namespace {

// Gives the free functions here a tr() under the Kxdfu translation context, the same context the
// flash files declare for their texts.
struct Kxdfu {
    Q_DECLARE_TR_FUNCTIONS(Kxdfu)
};

// Character cells of the bar: at 37 % it fills 37 * 30 / 100 = 11 cells with '#' and the other 19
// with '-'.
constexpr int kBarWidth = 30;

// Bytes as KiB with one decimal: 1536 bytes gives "1.5".
QString kib(qint64 bytes)
{
    return QString::number(double(bytes) / 1024.0, 'f', 1);
}

// Minutes and two-digit seconds, with hours in front from one hour on: 75 s gives "1:15", 3725 s
// gives "1:02:05".
QString duration(qint64 seconds)
{
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A line tied to no device, with an empty id, gets no "id: " in front.
QString prefix(const QString &device)
{
    return device.isEmpty() ? QString() : device + QStringLiteral(": ");
}

} // namespace

EventSink::EventSink(const Mode &mode, FILE *out, FILE *err) : m_mode(mode), m_out(out), m_err(err) {}

// Time left is rounded to the nearest second. With 400 KiB (409600 bytes) left at 204800 bytes/s,
// it is 2.0 + 0.5 = 2.5, truncated to 2, shown as "0:02". A rate of 0 leaves out both the speed
// and the time left.
QString EventSink::progressText(int percent, qint64 bytes, qint64 total, double bytesPerSecond)
{
    QString text = Kxdfu::tr("%1 % (%2 of %3 KiB").arg(percent, 3).arg(kib(bytes), kib(total));
    if (bytesPerSecond > 0) {
        const qint64 left = qint64((total - bytes) / bytesPerSecond + 0.5);
        text += Kxdfu::tr(", %1 KiB/s, %2 left").arg(kib(qint64(bytesPerSecond)), duration(left));
    }
    return text + QLatin1Char(')');
}

void EventSink::json(QJsonObject object)
{
    // Nothing is written unless JSON mode is on; each object takes one compact line and is
    // flushed, so a reader sees each event as it happens.
    if (!m_mode.json)
        return;
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    fwrite(line.constData(), 1, size_t(line.size()), m_out);
    fflush(m_out);
}

void EventSink::write(const QByteArray &bytes)
{
    fwrite(bytes.constData(), 1, size_t(bytes.size()), m_err);
    fflush(m_err);
}

void EventSink::text(const QString &line)
{
    // Every human line passes through here, so the bar block never gets mixed into the text: the
    // block is erased, the line printed, and the block drawn again below it.
    clearRows();
    write(line.toLocal8Bit() + '\n');
    drawRows();
}

void EventSink::setDeviceRows(bool on)
{
    // Rows are kept only on a terminal, because they rely on cursor escapes; without one, progress
    // keeps its plain-line form.
    m_deviceRows = on && m_mode.terminal;
}

void EventSink::clearRows()
{
    // With nothing drawn there is nothing to erase; resetting the count makes a second call do
    // nothing.
    if (m_drawnRows == 0)
        return;
    // Up to the block's first line, and everything from there down erased.
    write(QByteArray("\033[") + QByteArray::number(m_drawnRows) + "A\r\033[J");
    m_drawnRows = 0;
}

void EventSink::drawRows()
{
    // Draws each device's last bar in start order, clearing the rest of each line with ESC[K. It
    // records how many rows are on screen so that the next clearRows moves up by exactly that
    // many.
    if (!m_deviceRows || m_rowOrder.isEmpty())
        return;
    QByteArray block;
    for (const QString &device : qAsConst(m_rowOrder))
        block += m_rows.value(device).toLocal8Bit() + "\033[K\n";
    write(block);
    m_drawnRows = m_rowOrder.size();
}

void EventSink::record(const QString &kind, QJsonObject object, const QStringList &lines)
{
    // The JSON form always gets the event kind; the human lines are dropped under -q.
    object.insert(QStringLiteral("event"), kind);
    json(object);
    if (m_mode.quiet)
        return;
    for (const QString &line : lines)
        text(line);
}

void EventSink::begin(const QString &operation, const QString &device, qint64 total)
{
    // operator[] creates the entry when it is missing. Resetting it restarts the percent at -1,
    // the 10 % line counter and the timer when the same device begins another operation.
    Operation &op = m_operations[device];
    op = Operation();
    op.name = operation;
    op.total = total;
    json({{QStringLiteral("event"), QStringLiteral("begin")},
          {QStringLiteral("device"), device},
          {QStringLiteral("operation"), operation},
          {QStringLiteral("bytes"), total}});
    if (!m_mode.quiet)
        text(prefix(device) + Kxdfu::tr("%1 started").arg(operation));
}

void EventSink::progress(const QString &device, int percent)
{
    // operator[] creates an entry with total 0 when no begin came first, so the bytes shown are
    // then 0.
    Operation &op = m_operations[device];
    percent = qBound(0, percent, 100);
    if (percent == op.percent)
        return;
    // The rate counts from the first progress value, not from begin, so waiting before the
    // transfer starts does not lower it.
    if (op.percent < 0)
        op.sinceFirstProgress.start();
    op.percent = percent;

    // Bytes are derived from the percent: 45 % of 200000 gives 90000.
    const qint64 bytes = op.total * percent / 100;
    json({{QStringLiteral("event"), QStringLiteral("progress")},
          {QStringLiteral("device"), device},
          {QStringLiteral("percent"), percent},
          {QStringLiteral("bytes"), bytes},
          {QStringLiteral("total"), op.total}});
    if (m_mode.quiet)
        return;

    const qint64 ms = op.sinceFirstProgress.elapsed();
    // Bytes per second. Before any time or bytes have passed it is 0, and progressText then leaves
    // out the speed and the time left.
    const double rate = ms > 0 && bytes > 0 ? bytes * 1000.0 / ms : 0.0;
    const QString shown = progressText(percent, bytes, op.total, rate);
    if (m_mode.terminal) {
        const int filled = percent * kBarWidth / 100;
        const QString bar = QString(filled, QLatin1Char('#')) + QString(kBarWidth - filled, QLatin1Char('-'));
        op.bar = QStringLiteral("%1[%2] %3").arg(prefix(device), bar, shown);
        op.barShown = true;
        // In the block, the device's row is replaced and the whole block redrawn. Otherwise the
        // single bar is rewritten on its own line with a carriage return and erase-to-end.
        if (m_deviceRows) {
            if (!m_rowOrder.contains(device))
                m_rowOrder << device;
            m_rows.insert(device, op.bar);
            clearRows();
            drawRows();
        } else {
            write((QLatin1Char('\r') + op.bar).toLocal8Bit() + "\033[K");
        }
        // At 100 % the bar is left on screen as a finished line.
        if (percent == 100)
            finishBar(device, op);
        return;
    }
    // Every step of 10 % crossed gets its line; a jump over several prints the last one only.
    if (percent / 10 > op.lastLine / 10 || (percent == 100 && op.lastLine < 100)) {
        // The step is rounded down: a jump from 0 straight to 37 prints one line and records 30,
        // so the next line comes at 40.
        op.lastLine = percent / 10 * 10;
        text(prefix(device) + shown);
    }
}

void EventSink::finishBar(const QString &device, Operation &operation)
{
    // Only a bar still on screen is finished. Clearing the flag keeps a second call, such as
    // message and then end, from printing it twice.
    if (!operation.barShown)
        return;
    operation.barShown = false;
    // A single in-place bar only needs its line ended with a newline.
    if (!m_rowOrder.contains(device)) {
        write("\n");
        return;
    }
    // Its last state stays on the screen as a line of its own, above the others' bars.
    m_rowOrder.removeAll(device);
    m_rows.remove(device);
    text(operation.bar);
}

void EventSink::message(const QString &device, const QString &line)
{
    json({{QStringLiteral("event"), QStringLiteral("message")},
          {QStringLiteral("device"), device},
          {QStringLiteral("text"), line}});
    if (m_mode.quiet)
        return;
    // A bar of its own in the block stays there; a single bar ends its line first.
    if (!m_deviceRows && m_operations.contains(device))
        finishBar(device, m_operations[device]);
    text(prefix(device) + line);
}

void EventSink::detail(const QString &device, const QString &line)
{
    // Under -v, protocol steps become ordinary messages, JSON included; without -v they appear
    // nowhere, not even in JSON.
    if (m_mode.verbose)
        message(device, line);
}

void EventSink::end(const QString &device, bool ok, int status, const QString &error)
{
    json({{QStringLiteral("event"), QStringLiteral("end")},
          {QStringLiteral("device"), device},
          {QStringLiteral("ok"), ok},
          {QStringLiteral("status"), status},
          {QStringLiteral("error"), error}});
    // The end event is sent whether or not begin was called. The device's entry is removed, so a
    // later begin for the same device starts fresh.
    if (m_operations.contains(device))
        finishBar(device, m_operations[device]);
    m_operations.remove(device);
    // Errors are said even with -q: the status alone does not tell what to mend.
    if (!error.isEmpty())
        text(prefix(device) + error);
}
