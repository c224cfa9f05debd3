/*
 * Builds output reports in m_output and lets queued requests wait for the previous reply. A
 * single-shot timer whose interval is replyTimeout supervises each reply, and a QObject timer
 * polls for input. A request goes out through send and writeReport and starts reply supervision.
 * Input from polling goes to processInput, which stops supervision, emits processInRequest and
 * releases the next queued request. A supervision timeout reaches nack, which closes the device.
 */
#include "hidproxy.h"

#include <QEventLoop>
#include <QTimerEvent>

#include <algorithm>
#include <cstring>

void delay(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(std::max(ms, 0), &loop, &QEventLoop::quit);
    loop.exec();
}

HIDProxy::HIDProxy(QObject *parent) : QObject(parent)
{
    std::memset(m_input, 0, sizeof m_input);
    std::memset(m_output, 0, sizeof m_output);
    // An interval of 0 means supervision is off. send and processInput check replyTimeout() before
    // touching the timer.
    m_replyTimer.setInterval(0);
    m_replyTimer.setSingleShot(true);
    connect(&m_replyTimer, &QTimer::timeout, this, &HIDProxy::nack);
}

HIDProxy::~HIDProxy() = default;

void HIDProxy::setReportSize(int size)
{
    // Clamping keeps the ID byte plus the payload within the 64-byte buffers.
    m_reportSize = std::clamp(size, 0, MaxPayload);
}

void HIDProxy::setPollInterval(int ms)
{
    // Stopping first means a new interval takes effect. Polling restarts only for an open device
    // and a positive interval.
    stopPolling();
    m_pollInterval = ms;
    if (ms > 0 && isOpen())
        startPolling();
}

bool HIDProxy::send(const QByteArray &data, int reportId)
{
    return send(data.constData(), data.size(), reportId);
}

bool HIDProxy::send(const char *data, int length, int reportId)
{
    if (replyTimeout() != 0)
        m_replyTimer.start();

    // With reportId -1, reportID 5 and reportSize 63, byte 0 is 5 and 64 bytes are written. With
    // -2, no ID byte is written and the report is 63 bytes.
    int prefix = 0;
    if (reportId >= 0) {
        m_output[0] = char(reportId);
        prefix = 1;
    } else if (reportId != -2 && m_reportID >= 0) {
        m_output[0] = char(m_reportID);
        prefix = 1;
    }

    const int count = std::min(length, m_reportSize);
    if (data && count > 0)
        std::memcpy(m_output + prefix, data, size_t(count));
    return writeReport(prefix + m_reportSize);
}

quint8 HIDProxy::featureReportId(int reportId) const
{
    if (reportId >= 0)
        return quint8(reportId);
    if (m_reportID >= 0)
        return quint8(m_reportID);
    return 0;
}

bool HIDProxy::sendFeature(const QByteArray &data, int reportId)
{
    // More than 63 bytes is refused, because byte 0 of the buffer holds the ID.
    if (data.size() > MaxPayload)
        return false;
    char buffer[BufferSize] = {};
    buffer[0] = char(featureReportId(reportId));
    if (!data.isEmpty())
        std::memcpy(buffer + 1, data.constData(), size_t(data.size()));
    return sendFeature(buffer, data.size() + 1);
}

void HIDProxy::request(const QByteArray &data, int reportId)
{
    // With replyTimeout 0, no reply is ever pending, so a request goes out at once whenever the
    // queue is empty.
    if (!replyPending() && m_queue.isEmpty()) {
        send(data, reportId);
        return;
    }
    if (data.isEmpty())
        return;

    // The ID is resolved now, so a later change of reportID does not alter a queued report. For
    // example, 300 becomes 300 & 0xff = 44, and -1 without a reportID becomes -2, meaning no ID
    // byte.
    int resolved = -2;
    if (reportId >= 0)
        resolved = reportId & 0xff;
    else if (reportId != -2 && m_reportID >= 0)
        resolved = m_reportID & 0xff;
    m_queue.append({data, resolved});
}

void HIDProxy::processInput(int length)
{
    if (length > 0) {
        // With numbered reports, a report whose first byte differs from reportID is ignored and
        // does not end reply supervision.
        if (m_reportID == -1 || m_reportID == quint8(m_input[0])) {
            if (replyTimeout() != 0)
                m_replyTimer.stop();
            emit processInRequest(QByteArray::fromRawData(m_input, length));
        }
    } else if (length < 0) {
        close();
        emit disconnected();
    }

    // At most one queued request leaves per input handled.
    if (!replyPending() && !m_queue.isEmpty()) {
        const QueuedReport next = m_queue.takeFirst();
        send(next.data, next.reportId);
    }
}

void HIDProxy::nack()
{
    close();
    emit disconnected();
    // nack emits deviceChanged("") itself, after close.
    emit deviceChanged(QString());
}

void HIDProxy::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_pollTimerId) {
        QObject::timerEvent(event);
        return;
    }
    if (isOpen()) {
        processInput(readReport());
        return;
    }
    // A poll tick on a closed device drops the queue and stops polling.
    m_queue.clear();
    stopPolling();
}

int HIDProxy::waitInput(int timeout)
{
    if (!isOpen())
        return -1;

    int result = -1;
    QEventLoop loop;
    QTimer timeoutTimer;
    QTimer stepTimer;
    timeoutTimer.setSingleShot(true);
    timeoutTimer.setTimerType(Qt::PreciseTimer);
    stepTimer.setSingleShot(true);
    connect(&timeoutTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The first read runs at once through the zero-delay start. After that, reads repeat every
    // millisecond while none finds a report.
    connect(&stepTimer, &QTimer::timeout, &loop, [&] {
        result = readReport();
        if (result < 0) {
            close();
            emit disconnected();
            loop.quit();
        } else if (result == 0) {
            // Non-blocking reads: look again a millisecond later rather than spinning a core.
            stepTimer.start(1);
        } else {
            loop.quit();
        }
    });
    stepTimer.start(0);
    timeoutTimer.start(std::max(timeout, 0));
    loop.exec();
    stepTimer.stop();
    timeoutTimer.stop();

    // A timeout with no report read returns -1, as does a read error.
    if (result == 0)
        return -1;
    if (result > 0 && m_reportID >= 0)
        --result;
    return result;
}

QByteArray HIDProxy::inputData(int length)
{
    // The view skips the ID byte, and clamping keeps the view within the buffer.
    const int offset = m_reportID >= 0 ? 1 : 0;
    length = std::clamp(length, 0, BufferSize - offset);
    return QByteArray::fromRawData(m_input + offset, length);
}

void HIDProxy::resetTraffic()
{
    if (replyTimeout() != 0)
        m_replyTimer.stop();
    m_queue.clear();
    stopPolling();
}

void HIDProxy::startPolling()
{
    // Does nothing when polling is off or already running, so the poll timer is never started
    // twice.
    if (m_pollInterval <= 0 || m_pollTimerId != -1)
        return;
    m_pollTimerId = startTimer(m_pollInterval, Qt::CoarseTimer);
}

void HIDProxy::stopPolling()
{
    if (m_pollTimerId == -1)
        return;
    killTimer(m_pollTimerId);
    m_pollTimerId = -1;
}
