/*
 * Models one bootloader behind a mutex for three transports: HID reports (outputReport,
 * readReport), bulk transfers (bulkOut) and RS485 messages (message). Each entry point locks,
 * decodes its framing and hands over to command(), writeUnit() or statusRecord(), which share the
 * write address, busy state, status byte and per-byte area arrays. A device is busy either for a
 * number of status reads or until a deadline on an elapsed clock. Protocol misuse is logged as a
 * violation instead of being refused, each event is stamped on a timeline, and a vanished device
 * answers nothing.
 */
#include "simbootloader.h"

#include <QtEndian>

namespace {
constexpr quint8 FlagErasing = 0x01;
constexpr quint8 FlagWriting = 0x02;
constexpr quint8 StatusInvalidAddress = 3;
constexpr quint8 StatusNotErased = 5;
// An output report is one ID byte plus 63 payload bytes; a data report's payload is 7 header bytes
// and then 56 data bytes.
constexpr int ReportPayload = 63;
constexpr int ReportUnit = 56;
constexpr int ReportDataOffset = 7;
// Unit sizes above which a bulk transfer or RS485 data message is logged as a violation; it is
// still written.
constexpr int BulkUnit = 512;
constexpr int UartUnit = 248;
constexpr int VersionLength = 32;
constexpr int DiscoveryLength = 24;
// Content of the application area before the first erase: an old firmware.
constexpr char OldFirmware = char(0xA5);
} // namespace

// Three parallel arrays of config.space bytes: the content, an erased flag and a written flag per
// byte. The clock starts here, so timeline stamps and busy deadlines count from construction.
SimBootloader::SimBootloader(const Config &config)
    : m_config(config), m_area(int(config.space), OldFirmware), m_erased(int(config.space), 0),
      m_written(int(config.space), 0)
{
    m_clock.start();
}

SimBootloader::Config SimBootloader::config() const
{
    QMutexLocker lock(&m_mutex);
    return m_config;
}

// Takes no lock; its callers here already hold m_mutex.
void SimBootloader::violation(const QString &what)
{
    m_violations << what;
}

// Timeline stamps are in µs since construction. Status reads go only to the timeline, so the
// transcript lists commands and data alone.
void SimBootloader::record(const QString &what, bool status)
{
    m_timeline.append({m_clock.nsecsElapsed() / 1000, what});
    if (!status)
        m_transcript << what;
}

// Busy while status reads are still owed or the deadline has not passed; expects m_mutex held.
bool SimBootloader::busyLocked() const
{
    return m_busyPolls > 0 || nowUs() < m_busyUntilUs;
}

// A negative timeUs selects poll mode: busy for `polls` status reads. Otherwise busy lasts timeUs
// from now, and the flag shows only from lateBusyUs after now.
void SimBootloader::startBusy(quint8 flag, int polls, int timeUs)
{
    m_busyFlag = flag;
    if (timeUs < 0) {
        m_busyPolls = polls;
        return;
    }
    m_busyPolls = 0;
    m_busyUntilUs = nowUs() + timeUs;
    m_flagFromUs = nowUs() + m_config.lateBusyUs;
}

void SimBootloader::command(quint8 code, quint32 param, bool hasParam, bool rs485)
{
    // Builds the text for the transcript and violation messages; an RS485 erase has no length to
    // show.
    const auto name = [&]() {
        switch (code) {
        case 0x01:
            return QStringLiteral("address %1").arg(param);
        case 0x02:
            return rs485 ? QStringLiteral("erase") : QStringLiteral("erase %1").arg(param);
        case 0x03:
            return QStringLiteral("stm-dfu");
        case 0x04:
            return QStringLiteral("restart");
        case 0x05:
            return QStringLiteral("launch");
        case 0x10:
            return QStringLiteral("storage-erase");
        default:
            return QStringLiteral("command 0x%1").arg(code, 2, 16, QLatin1Char('0'));
        }
    }();
    record(name);
    if (busyLocked())
        violation(QStringLiteral("%1 while busy").arg(name));
    // Only set-address and erase take a parameter; a nonzero one on any other command is logged,
    // but the command still runs.
    if (code != 0x01 && code != 0x02 && hasParam && param != 0)
        violation(QStringLiteral("%1 with parameter %2").arg(name).arg(param));

    switch (code) {
    case 0x01:
        // An address equal to space is accepted; a larger one sets status 3 and keeps the old
        // address. A valid one shows as the offset at once and cancels any pending offset move.
        if (param > m_config.space) {
            m_status = StatusInvalidAddress;
            return;
        }
        m_address = param;
        m_reportedOffset = m_nextOffset = param;
        m_offsetAtUs = -1;
        m_status = 0;
        return;
    case 0x02: {
        // An RS485 erase carries no length: the device erases its whole area.
        const quint32 length = rs485 ? m_config.space : param;
        m_eraseLength = length;
        m_erasedOnce = true;
        // The stamp record() just appended; message() measures the erase-silence window from it.
        // It is set even when the length is then refused.
        m_eraseAtUs = m_timeline.last().us;
        m_units = 0;
        if (length > m_config.space) {
            m_status = StatusInvalidAddress;
            return;
        }
        // Rounds up to whole pages, capped at space: with a page size of 1024, a length of 1500
        // gives 2 pages, so 2048 bytes are set to 0xFF and marked erased but not written.
        const quint32 pages = (length + m_config.pageSize - 1) / m_config.pageSize;
        const int end = int(qMin<quint64>(quint64(pages) * m_config.pageSize, m_config.space));
        for (int i = 0; i < end; ++i) {
            m_area[i] = char(0xFF);
            m_erased[i] = 1;
            m_written[i] = 0;
        }
        m_status = m_config.eraseStatus;
        startBusy(FlagErasing, m_config.erasePolls, m_config.eraseTimeUs);
        return;
    }
    // Touches no area bytes; it only sets the status and the busy state.
    case 0x10:
        m_status = m_config.storageEraseStatus;
        startBusy(FlagErasing, m_config.storageErasePolls, m_config.eraseTimeUs);
        return;
    case 0x03:
    case 0x04:
    case 0x05:
        m_status = 0;
        return;
    default:
        violation(QStringLiteral("unknown command 0x%1").arg(code, 2, 16, QLatin1Char('0')));
        return;
    }
}

void SimBootloader::writeUnit(const char *data, int size, int unitSize, const char *kind)
{
    record(QStringLiteral("%1 %2@%3").arg(QLatin1String(kind)).arg(unitSize).arg(m_address));
    if (busyLocked())
        violation(QStringLiteral("%1 unit while busy").arg(QLatin1String(kind)));
    if (!m_erasedOnce)
        violation(QStringLiteral("%1 unit before any erase").arg(QLatin1String(kind)));

    // The index before the increment, so the first unit after an erase is 0, as unit-status and
    // offset-jump count it.
    const int index = m_units++;
    quint8 status = 0;
    // The device writes nothing past the image it erased for; what a unit carries there must
    // be padding, not leftovers of earlier units.
    const quint64 imageEnd = m_eraseLength < 0 ? 0 : quint64(m_eraseLength);
    for (int i = 0; i < size; ++i) {
        const quint64 at = quint64(m_address) + quint64(i);
        if (at >= imageEnd) {
            if (data[i] != 0)
                violation(QStringLiteral("stale byte 0x%1 behind the image at %2")
                              .arg(quint8(data[i]), 2, 16, QLatin1Char('0'))
                              .arg(at));
            continue;
        }
        // Reached only when the erase length exceeds space, which was refused with status 3; the
        // rest of the unit is dropped.
        if (at >= m_config.space) {
            status = StatusInvalidAddress;
            break;
        }
        // Writing over a byte that was already written needs a new erase first; the unit stops at
        // that byte with status 5.
        if (!m_erased[int(at)]) {
            violation(QStringLiteral("write to a non-erased byte at %1").arg(at));
            status = StatusNotErased;
            break;
        }
        m_area[int(at)] = data[i];
        m_erased[int(at)] = 0;
        m_written[int(at)] = 1;
    }
    // The address moves on by the full unit even when the unit stopped early. At offsetJumpUnit it
    // skips one more unit.
    m_address += quint32(unitSize);
    if (index == m_config.offsetJumpUnit)
        m_address += quint32(unitSize);
    // The configured fault status replaces whatever the loop produced.
    if (index == m_config.failUnit)
        status = m_config.failStatus;
    m_status = status;
    startBusy(FlagWriting, m_config.writePolls, m_config.unitTimeUs);
    if (m_config.advanceOffset) {
        // The offset moves on once the unit is written.
        m_nextOffset = m_address;
        // In poll mode the next status read shows the new offset; in time mode it shows once the
        // busy time ends. With "stays" the reported offset stays at the last set-address.
        m_offsetAtUs = m_config.unitTimeUs < 0 ? 0 : m_busyUntilUs;
    }
    // Once the unit count reaches the threshold, every entry point returns false from then on; a
    // negative threshold turns this off.
    if (m_config.vanishAfterUnits >= 0 && m_units >= m_config.vanishAfterUnits)
        m_vanished = true;
}

QByteArray SimBootloader::statusRecord()
{
    record(QStringLiteral("status"), true);
    ++m_statusReads;
    quint8 flags = 0;
    const qint64 now = nowUs();
    // Time mode shows the flag only between the late-busy start and the deadline. Poll mode shows
    // it below and uses one owed read per call, so erasePolls 1 makes exactly one read see busy.
    if (m_busyPolls <= 0 && now < m_busyUntilUs && now >= m_flagFromUs)
        flags = m_busyFlag;
    if (m_offsetAtUs >= 0 && now >= m_offsetAtUs) {
        m_reportedOffset = m_nextOffset;
        m_offsetAtUs = -1;
    }
    if (m_busyPolls > 0) {
        flags = m_busyFlag;
        --m_busyPolls;
    }
    // 14 bytes: flags, status, then little-endian write offset, space and board, 4 bytes each. A
    // non-negative echoAddress and a nonzero reportedSpace replace the real values.
    QByteArray record(14, 0);
    auto *p = reinterpret_cast<uchar *>(record.data());
    p[0] = flags;
    p[1] = m_status;
    const quint32 address = m_config.echoAddress >= 0 ? quint32(m_config.echoAddress) : m_reportedOffset;
    qToLittleEndian<quint32>(address, p + 2);
    const quint32 space = m_config.reportedSpace ? m_config.reportedSpace : m_config.space;
    qToLittleEndian<quint32>(space, p + 6);
    qToLittleEndian<quint32>(m_config.board, p + 10);
    return record;
}

// Returns false only when vanished or when a launch is refused; malformed reports are logged and
// still return true.
bool SimBootloader::outputReport(const QByteArray &report)
{
    QMutexLocker lock(&m_mutex);
    if (m_vanished)
        return false;
    if (report.size() != 1 + ReportPayload) {
        violation(QStringLiteral("output report of %1 bytes").arg(report.size()));
        return true;
    }
    const char *payload = report.constData() + 1;
    switch (quint8(report[0])) {
    case 0x01:
        // The refused launch is neither recorded nor run.
        if (m_config.refuseLaunch && quint8(payload[0]) == 0x05)
            return false;
        command(quint8(payload[0]), qFromLittleEndian<quint32>(payload + 1), true, false);
        return true;
    case 0x02:
        for (int i = 0; i < ReportDataOffset; ++i) {
            if (payload[i] != 0) {
                violation(QStringLiteral("data report with byte %1 = %2").arg(i).arg(quint8(payload[i])));
                break;
            }
        }
        // Always a full 56-byte unit, whatever the image needs; the bytes past the erased image
        // must be zero.
        writeUnit(payload + ReportDataOffset, ReportUnit, ReportUnit, "data");
        return true;
    default:
        violation(QStringLiteral("output report with ID %1").arg(quint8(report[0])));
        return true;
    }
}

bool SimBootloader::readReport(quint8 id, bool asInput, QByteArray &payload)
{
    QMutexLocker lock(&m_mutex);
    if (m_vanished)
        return false;
    switch (id) {
    case 0x03:
        payload = statusRecord();
        // Only a feature read loses the last byte and gets 13 bytes; an input read gets all 14.
        if (m_config.shortFeature && !asInput)
            payload.chop(1);
        return true;
    case 0x04:
        // Cut or padded with NULs to exactly 32 bytes.
        payload = m_config.version.left(VersionLength);
        payload.append(QByteArray(VersionLength - payload.size(), '\0'));
        return true;
    default:
        violation(QStringLiteral("read of report %1").arg(id));
        return false;
    }
}

bool SimBootloader::bulkOut(const QByteArray &data)
{
    QMutexLocker lock(&m_mutex);
    if (m_vanished)
        return false;
    // All three conditions must hold; otherwise the transfer fails and is logged.
    if (!m_config.vendorInterface || m_config.interface1Class != 0xFF || !m_config.usbDescriptorsReadable) {
        violation(QStringLiteral("bulk transfer to a device without the vendor interface"));
        return false;
    }
    // An empty transfer writes no unit and does not count toward bulkFailAt.
    if (data.isEmpty())
        return true;
    const int index = m_bulkTransfers++;
    // The transfer at index bulkFailAt fails without being recorded, but it still counts, so later
    // transfers go on from the next index.
    if (index == m_config.bulkFailAt)
        return false;
    if (data.size() > BulkUnit)
        violation(QStringLiteral("bulk transfer of %1 bytes").arg(data.size()));
    writeUnit(data.constData(), data.size(), data.size(), "bulk");
    return true;
}

// Returns whether a reply goes out: commands and data never get one, and frames of the wrong size
// are logged and dropped.
bool SimBootloader::message(const QByteArray &payload, QByteArray &reply)
{
    QMutexLocker lock(&m_mutex);
    reply.clear();
    if (m_vanished)
        return false;
    if (payload.isEmpty()) {
        violation(QStringLiteral("empty message"));
        return false;
    }
    switch (quint8(payload[0])) {
    case 0x01: {
        if (payload.size() < 2) {
            violation(QStringLiteral("command message without a code"));
            return false;
        }
        const quint8 code = quint8(payload[1]);
        // Channel, code and, for set-address only, a 4-byte little-endian address: 6 bytes,
        // otherwise exactly 2. An erase therefore has no length and clears the whole area.
        const int expected = code == 0x01 ? 6 : 2;
        if (payload.size() != expected) {
            violation(QStringLiteral("command 0x%1 message of %2 bytes")
                          .arg(code, 2, 16, QLatin1Char('0'))
                          .arg(payload.size()));
            return false;
        }
        const quint32 param = code == 0x01 ? qFromLittleEndian<quint32>(payload.constData() + 2) : 0;
        command(code, param, code == 0x01, true);
        return false;
    }
    case 0x02:
        if (payload.size() - 1 > UartUnit)
            violation(QStringLiteral("data message of %1 bytes").arg(payload.size() - 1));
        writeUnit(payload.constData() + 1, payload.size() - 1, payload.size() - 1, "data");
        return false;
    case 0x03:
        if (payload.size() != 1)
            violation(QStringLiteral("status request of %1 bytes").arg(payload.size()));
        // With statusSilenceMs 50, requests within 50000 µs of the last erase go unanswered; with
        // 0 the window is empty.
        if (m_eraseAtUs >= 0 &&
            m_clock.nsecsElapsed() / 1000 - m_eraseAtUs < m_config.statusSilenceMs * 1000LL) {
            record(QStringLiteral("status unanswered"), true);
            return false;
        }
        // Channel byte plus the 14-byte record: 15 bytes.
        reply = QByteArray(1, char(0x03)) + statusRecord();
        return true;
    case 0x04:
        // The version is sent whole with a trailing NUL, not padded to 32 bytes as in the HID
        // report.
        reply = QByteArray(1, char(0x04)) + m_config.version + QByteArray(1, '\0');
        return true;
    case 0x06:
        // The bus name, cut or NUL-padded to exactly 24 bytes.
        reply = m_busName.left(DiscoveryLength);
        reply.append(QByteArray(DiscoveryLength - reply.size(), '\0'));
        return true;
    default:
        violation(QStringLiteral("message on channel %1").arg(quint8(payload[0])));
        return false;
    }
}

void SimBootloader::setBusAddress(quint8 address)
{
    QMutexLocker lock(&m_mutex);
    m_busAddress = address;
}

quint8 SimBootloader::busAddress() const
{
    QMutexLocker lock(&m_mutex);
    return m_busAddress;
}

void SimBootloader::setBusName(const QByteArray &name)
{
    QMutexLocker lock(&m_mutex);
    m_busName = name;
}

// Bytes never erased read 0xA5; bytes erased but not written read 0xFF.
QByteArray SimBootloader::image(int length) const
{
    QMutexLocker lock(&m_mutex);
    return m_area.left(length);
}

int SimBootloader::writtenBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_written.count(char(1));
}

int SimBootloader::writtenExtent() const
{
    QMutexLocker lock(&m_mutex);
    // One past the last written byte, or 0 when nothing has been written.
    return m_written.lastIndexOf(char(1)) + 1;
}

quint8 SimBootloader::lastStatus() const
{
    QMutexLocker lock(&m_mutex);
    return m_status;
}

QStringList SimBootloader::violations() const
{
    QMutexLocker lock(&m_mutex);
    return m_violations;
}

QStringList SimBootloader::transcript() const
{
    QMutexLocker lock(&m_mutex);
    return m_transcript;
}

QList<SimBootloader::Stamp> SimBootloader::timeline() const
{
    QMutexLocker lock(&m_mutex);
    return m_timeline;
}

int SimBootloader::statusReads() const
{
    QMutexLocker lock(&m_mutex);
    return m_statusReads;
}

qint64 SimBootloader::eraseLength() const
{
    QMutexLocker lock(&m_mutex);
    return m_eraseLength;
}

int SimBootloader::dataUnits() const
{
    QMutexLocker lock(&m_mutex);
    return m_units;
}

bool SimBootloader::vanished() const
{
    QMutexLocker lock(&m_mutex);
    return m_vanished;
}
