/*
 * Carries addressed messages over a QSerialPort. open() configures the port through
 * SerialSettings, using either a hash or the stored "RS485" settings. sendto() writes one
 * UARTFraming frame and flushes it. Each readyRead of the port drains it into m_buffer;
 * parseFrames cuts that buffer into messages, which are appended to m_queue with one readyRead
 * signal each. Callers take messages with get() or block in waitMessageReady, whose nested event
 * loop keeps the receive step running; cancelWait reaches that loop through m_waitLoop. Port
 * errors that end the link close the port and emit disconnected.
 */
#include "uartcommunicator.h"

#include "serialsettings.h"
#include "uartframing.h"

#include <QEventLoop>
#include <QSettings>
#include <QTimer>

namespace {
const char *const SettingsGroup = "RS485";
// Extra time waitMessageReady grants beyond the caller's window.
constexpr int WaitGraceMs = 500;
} // namespace

UARTCommunicator::UARTCommunicator(QObject *parent) : QObject(parent), m_port(new QSerialPort(this))
{
    // The meta-object knows uint8_t only by its own name: properties and queued calls
    // (sendto) need the alias.
    qRegisterMetaType<uint8_t>("uint8_t");
    qRegisterMetaType<UARTMessage>();
    connect(m_port, &QSerialPort::readyRead, this, &UARTCommunicator::hnd_readyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, &UARTCommunicator::hnd_error);
    connect(m_port, &QSerialPort::aboutToClose, this, &UARTCommunicator::disconnected);
}

UARTCommunicator::~UARTCommunicator()
{
    // No disconnected() while dying.
    m_port->disconnect(this);
    if (m_port->isOpen())
        m_port->flush();
    m_port->close();
    m_buffer.clear();
}

void UARTCommunicator::setBaud(int baud)
{
    m_baud = baud;
    if (m_port->isOpen())
        m_port->setBaudRate(baud, QSerialPort::AllDirections);
}

QString UARTCommunicator::portName() const
{
    if (!m_port->isOpen())
        return QString();
    // Example: a port opened as "/dev/ttyUSB0" with target 3 reads "/dev/ttyUSB0:3".
    return m_openName + QStringLiteral(":%1").arg(m_target);
}

bool UARTCommunicator::isOpen() const
{
    return m_port->isOpen();
}

bool UARTCommunicator::open(const QString &port, const QVariantHash &cfg)
{
    // A partial frame left from an earlier session is dropped here, so its bytes cannot merge with
    // the first bytes of the new one.
    m_buffer.clear();
    bool ok = false;
    // A non-empty hash wins over the stored settings. With an empty hash, the default QSettings
    // store is read and may also be written, with defaults or repaired values.
    if (!cfg.isEmpty()) {
        ok = SerialSettings::configureFromHash(port, cfg, SettingsGroup, *m_port);
    } else {
        QSettings settings;
        ok = SerialSettings::configureFromSettings(port, settings, SettingsGroup, *m_port);
    }
    // m_openName changes only on success, so a failed open keeps the name of the previous port.
    if (ok)
        m_openName = port;
    return ok;
}

bool UARTCommunicator::open(const QString &port)
{
    return open(port, QVariantHash());
}

void UARTCommunicator::close()
{
    if (m_port->isOpen())
        m_port->flush();
    m_port->close();
    m_buffer.clear();
}

void UARTCommunicator::drop()
{
    m_queue.clear();
}

void UARTCommunicator::clear()
{
    if (!m_port->isOpen())
        return;
    // Reads in 4096-byte pieces until a read comes back empty, discarding everything. m_buffer is
    // not touched here, so clear() alone leaves a partial frame in place.
    while (!m_port->read(4096).isEmpty()) {
    }
}

void UARTCommunicator::discardReceived()
{
    clear();
    m_buffer.clear();
    m_queue.clear();
}

bool UARTCommunicator::pending() const
{
    return !m_queue.isEmpty();
}

int UARTCommunicator::queue() const
{
    return m_queue.size();
}

UARTMessage UARTCommunicator::get()
{
    if (m_queue.isEmpty())
        return UARTMessage{255, QByteArray()};
    return m_queue.takeFirst();
}

bool UARTCommunicator::waitMessageReady(int ms)
{
    // A zero window never enters the event loop, so nothing new can arrive during this call.
    if (ms == 0)
        return pending();

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may fire 5 % early; callers count on the whole window.
    timer.setTimerType(Qt::PreciseTimer);
    // The loop quits on this object's own readyRead signal. hnd_readyRead emits that signal while
    // the loop dispatches the port's events, so the wait ends at the first parsed frame.
    connect(this, &UARTCommunicator::readyRead, &loop, &QEventLoop::quit);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A negative ms leaves the timer stopped, so only a frame or cancelWait ends the loop.
    // Example: ms 2000 starts a 2500 ms timer.
    if (ms > 0)
        timer.start(ms + WaitGraceMs);
    // The previous loop is saved and restored, so nested waits each keep their own loop, and
    // cancelWait quits only the innermost one.
    QEventLoop *outer = m_waitLoop;
    m_waitLoop = &loop;
    loop.exec();
    m_waitLoop = outer;
    timer.stop();

    if (ms < 0)
        return true;
    if (!m_queue.isEmpty())
        return true;
    // Unread bytes in the port count as ready even if they do not yet form a frame; readAll()
    // pulls them in.
    return m_port->isOpen() && m_port->bytesAvailable() > 0;
}

bool UARTCommunicator::waitMessageReady()
{
    return waitMessageReady(30000);
}

void UARTCommunicator::cancelWait()
{
    if (m_waitLoop)
        m_waitLoop->quit();
}

bool UARTCommunicator::sendto(uint8_t addr, QByteArray msg)
{
    if (!m_port->isOpen())
        return false;
    const QByteArray frame = UARTFraming::buildFrame(addr, msg);
    if (frame.isEmpty())
        return false;
    if (m_port->write(frame) != frame.size())
        return false;
    return m_port->flush();
}

bool UARTCommunicator::sendto(UARTMessage msg)
{
    return sendto(msg.addr, msg.data);
}

bool UARTCommunicator::send(QByteArray msg)
{
    return sendto(m_target, msg);
}

void UARTCommunicator::readAll()
{
    if (m_port->isOpen())
        hnd_readyRead();
}

void UARTCommunicator::hnd_readyRead()
{
    for (;;) {
        const QByteArray chunk = m_port->readAll();
        if (chunk.isEmpty())
            break;
        m_buffer.append(chunk);
    }
    const QList<UARTMessage> messages = UARTFraming::parseFrames(m_buffer);
    for (const UARTMessage &message : messages) {
        m_queue.append(message);
        emit readyRead();
    }
}

void UARTCommunicator::hnd_error(QSerialPort::SerialPortError error)
{
    // Only these errors are taken as losing the link; any other error is ignored here and leaves
    // the port as it is.
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::WriteError:
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError:
    case QSerialPort::TimeoutError:
    case QSerialPort::NotOpenError:
        break;
    default:
        return;
    }
    if (!m_port->isOpen())
        return;
    m_port->close();
    emit disconnected();
}
