// The built kxdfu flashing many devices in one run: USB boards in parallel, RS485 lines one
// device after another, each device with its own events, summary row and result, and one
// exit status for the run.

#include "kxdfuprocess.h"
#include "simbootloader.h"
#include "simpackage.h"
#include "simrs485line.h"
#include "simtestbed.h"
#include "testbed.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>

namespace {

// Board id handed to SimPackage::build for every package in this file, so all runs build packages
// for the same board.
const quint32 kBoard = 0x00C0FFEE;

// Splits stdout on newlines and skips empty lines. Every other line must parse as a JSON object. A
// single line that does not parse makes the whole result empty, after a warning, so a caller's
// later size or key check fails instead of reading part of a stream. For example, "oops\n{...}"
// yields an empty list.
QList<QJsonObject> jsonLines(const QByteArray &out)
{
    QList<QJsonObject> objects;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject()) {
            qWarning("not a JSON object: %s", line.constData());
            return {};
        }
        objects << doc.object();
    }
    return objects;
}

// What the stream says of each device, in the order the events came.
struct DeviceEvents {
    // Counts begin events; any value other than 1 means the device was started more than once or
    // not at all.
    int begins = 0;
    // Starts at -1, so a first progress event of 0 % still counts as rising.
    int lastPercent = -1;
    // Stays true only while each progress percent is strictly greater than the one before it. For
    // example, 40 then 40 turns it false for good.
    bool progressInOrder = true;
    QJsonObject end;
    int firstIndex = -1; // index of its begin in the stream
    // Stays -1 when the device never sent an end event.
    int endIndex = -1;
};

// Groups the stream by its "device" field, skipping events that have none. Indexes are positions
// in the whole stream, so callers can compare the timing of different devices.
QMap<QString, DeviceEvents> eventsByDevice(const QList<QJsonObject> &events)
{
    QMap<QString, DeviceEvents> devices;
    for (int i = 0; i < events.size(); ++i) {
        const QJsonObject &event = events.at(i);
        const QString id = event.value("device").toString();
        const QString kind = event.value("event").toString();
        if (id.isEmpty())
            continue;
        // operator[] inserts a default entry the first time an id appears, whatever the event
        // kind. So the map holds every id seen, including ids whose kind is not begin, progress or
        // end.
        DeviceEvents &device = devices[id];
        if (kind == "begin") {
            ++device.begins;
            // A later begin overwrites this, so firstIndex ends up at the last begin; begins shows
            // whether there was more than one.
            device.firstIndex = i;
        } else if (kind == "progress") {
            // The comparison uses the previous percent, so lastPercent must be updated only after
            // this line.
            device.progressInOrder = device.progressInOrder && event.value("percent").toInt() > device.lastPercent;
            device.lastPercent = event.value("percent").toInt();
        } else if (kind == "end") {
            device.end = event;
            // Only the last end event of a device is kept.
            device.endIndex = i;
        }
    }
    return devices;
}

} // namespace

// Qt Test runs these slots in declaration order, and all of them share the simulated devices built
// once in initTestCase. Timelines and transcripts therefore accumulate across slots, which is why
// slots record sizes such as heard or heardBy9 before running.
class TestKxdfuMulti : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void usbBoardsInParallel();
    void oneUsbBoardFailing();
    void rs485Lines();
    void failFastOnALine();
    void signalStopsEveryBoard();
    void cleanupTestCase();

private:
    // Runs the program with m_env and a 90000 ms limit. terminal is passed through to runKxdfu;
    // only failFastOnALine sets it.
    KxdfuRun run(const QStringList &args, bool terminal = false);
    // Returns the file's path under m_dir, or an empty string if the file cannot be opened or is
    // written short.
    QString writeFile(const QString &name, const QByteArray &bytes);
    // The summary event's rows by device, and the final end event; both must be the stream's last.
    static QMap<QString, QJsonObject> summaryRows(const KxdfuRun &run);

    // Read from the KXDFU environment variable; initTestCase fails unless it names an executable
    // file.
    QString m_program;
    QTemporaryDir m_dir;
    // Used as HOME and as the base of the XDG directories for every child, and holds the settings
    // file written in initTestCase.
    QTemporaryDir m_home;
    // Filled at the end of initTestCase; stays empty when there is no testbed.
    QProcessEnvironment m_env;

    // USB: two identical boards without serial numbers, and one whose bulk interface stalls
    // on the first transfer (the flash falls back to reports); all three of one product. Two
    // more of another product: one good, one that is unplugged after a few units.
    std::vector<std::unique_ptr<SimBootloader>> m_twins;
    std::unique_ptr<SimBootloader> m_fallback;
    std::unique_ptr<SimBootloader> m_good;
    // Configured with vanishAfterUnits 5 and no vendor interface.
    std::unique_ptr<SimBootloader> m_gone;
    // RS485: a line with three devices (address 5 fails on its fourth unit), and a second line
    // with one.
    std::unique_ptr<SimRs485Line> m_line;
    std::unique_ptr<SimRs485Line> m_line2;
    std::vector<std::unique_ptr<SimBootloader>> m_bus; // addresses 1, 5, 9
    std::unique_ptr<SimBootloader> m_bus2;             // address 3 on the second line
};

// Checks the program and the temporary directories first. Without a Testbed instance it returns
// there, so no simulated devices, settings or child environment are created.
void TestKxdfuMulti::initTestCase()
{
    m_program = qEnvironmentVariable("KXDFU");
    QVERIFY2(QFileInfo(m_program).isExecutable(), "KXDFU names the built program");
    QVERIFY(m_dir.isValid() && m_home.isValid());
    if (!Testbed::instance())
        return;

    // Both twins are registered with an empty serial, so the only thing telling them apart is
    // their device path.
    for (int i = 0; i < 2; ++i) {
        m_twins.push_back(std::make_unique<SimBootloader>());
        QVERIFY(Testbed::instance()->addUsbDevice(SimTestbed::usbDesc(*m_twins.back(), "DFU HID Interface", QString()),
                                                  SimTestbed::usbBehaviour(m_twins.back().get())));
    }
    // Its first bulk transfer stalls until the host gives up on it; the device never sees it.
    m_fallback = std::make_unique<SimBootloader>();
    UsbDeviceBehaviour stallsOnce = SimTestbed::usbBehaviour(m_fallback.get());
    // The flag lives in a shared_ptr, so every copy of the behaviour shares it. exchange(false)
    // returns true only for the first non-empty transfer, so exactly one bulk transfer with data
    // stalls and all later ones go through.
    stallsOnce.bulkOutStalls = [first = std::make_shared<std::atomic<bool>>(true)](quint8, const QByteArray &data) {
        return !data.isEmpty() && first->exchange(false);
    };
    QVERIFY(Testbed::instance()->addUsbDevice(SimTestbed::usbDesc(*m_fallback, "DFU HID Interface", "MULTI-FB"),
                                              stallsOnce));

    // Both boards of the second product are built from this config, with the vendor interface
    // turned off.
    SimDeviceConfig reports;
    reports.vendorInterface = false;
    m_good = std::make_unique<SimBootloader>(reports);
    QVERIFY(Testbed::instance()->addUsbDevice(SimTestbed::usbDesc(*m_good, "KX-WDT DFU", "MULTI-GOOD"),
                                              SimTestbed::usbBehaviour(m_good.get())));
    // Copies reports so the vanishing board also lacks the vendor interface; only its vanishing
    // differs from m_good.
    SimDeviceConfig vanishes = reports;
    vanishes.vanishAfterUnits = 5;
    m_gone = std::make_unique<SimBootloader>(vanishes);
    QVERIFY(Testbed::instance()->addUsbDevice(SimTestbed::usbDesc(*m_gone, "KX-WDT DFU", "MULTI-GONE"),
                                              SimTestbed::usbBehaviour(m_gone.get())));

    m_line = std::make_unique<SimRs485Line>();
    QVERIFY(m_line->isValid());
    // Address 5 gets failUnit 3 and failStatus 2. rs485Lines expects its end event to carry status
    // 1 and that it is never launched.
    for (quint8 address : {1, 5, 9}) {
        SimDeviceConfig config;
        if (address == 5) {
            config.failUnit = 3;
            config.failStatus = 2;
        }
        m_bus.push_back(std::make_unique<SimBootloader>(config));
        // Each bus device gets its own name, built from its address, for example "KX-RS485 9".
        m_bus.back()->setBusName("KX-RS485 " + QByteArray::number(address));
        m_line->addDevice(address, m_bus.back().get());
    }
    m_line2 = std::make_unique<SimRs485Line>();
    QVERIFY(m_line2->isValid());
    m_bus2 = std::make_unique<SimBootloader>();
    m_line2->addDevice(3, m_bus2.get());

    // The settings file goes into m_home's .config, the directory that HOME and XDG_CONFIG_HOME
    // point at in m_env below. It lists both simulated lines as ports.
    QSettings settings(m_home.filePath(".config/kxdevices.example/KXHidDFU.conf"), QSettings::IniFormat);
    settings.setValue("RS485/VirtualPorts", QStringList{m_line->portPath(), m_line2->portPath()});
    settings.setValue("RS485/Baud", "1000000"); // a bus scan of about a second
    // sync() writes the file now, so the status check below reports a failed write.
    settings.sync();
    QCOMPARE(settings.status(), QSettings::NoError);

    // Starts from the testbed's child environment, then overrides the home, config and data
    // directories and the locale, so every child run sees only this test's settings.
    m_env = Testbed::instance()->childEnvironment();
    m_env.insert("HOME", m_home.path());
    m_env.insert("XDG_CONFIG_HOME", m_home.filePath(".config"));
    m_env.insert("XDG_DATA_HOME", m_home.filePath(".local/share"));
    m_env.insert("LC_ALL", "C.UTF-8");
}

void TestKxdfuMulti::cleanupTestCase()
{
    // Both lines are released before the testbed is shut down.
    m_line.reset();
    m_line2.reset();
    Testbed::shutdown();
}

KxdfuRun TestKxdfuMulti::run(const QStringList &args, bool terminal)
{
    return runKxdfu(m_program, args, m_env, terminal, 90000);
}

QString TestKxdfuMulti::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    // A short write counts as failure, so a caller never receives the path of a truncated package.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Accepts only a stream whose last two events are a summary followed by an end event, and whose
// end status equals the process exit status. Anything else, including a stream that jsonLines
// rejected, gives an empty map, which fails the callers' key comparisons. For example, a run that
// exited with 8 but ended with status 0 yields no rows. Rows are keyed by their device field, so a
// repeated device keeps only its last row.
QMap<QString, QJsonObject> TestKxdfuMulti::summaryRows(const KxdfuRun &run)
{
    const QList<QJsonObject> events = jsonLines(run.out);
    QMap<QString, QJsonObject> rows;
    if (events.size() < 2)
        return rows;
    const QJsonObject end = events.last();
    const QJsonObject summary = events.at(events.size() - 2);
    if (end.value("event") != "end" || end.value("status").toInt() != run.status || summary.value("event") != "summary")
        return rows;
    for (const QJsonValue &row : summary.value("devices").toArray())
        rows.insert(row.toObject().value("device").toString(), row.toObject());
    return rows;
}

void TestKxdfuMulti::usbBoardsInParallel()
{
    KX_REQUIRE_TESTBED();
    const QByteArray body = SimPackage::body(4 * 1024, 21);
    const QString package = writeFile("usb.dfu", SimPackage::build(kBoard, "usb", body));
    const QString report = m_dir.filePath("usb-report.json");
    // Without --all, three matching boards still need a choice, and none is touched.
    const int heard = m_twins[0]->timeline().size();
    const KxdfuRun unnamed = run({"flash", package, "--product", "DFU HID Interface", "--report", report});
    // Status 7 is what the program returns when several boards match and --all is absent. No
    // report file may be left behind.
    QVERIFY2(unnamed.finished && unnamed.status == 7, qPrintable(unnamed.describe()));
    QCOMPARE(m_twins[0]->timeline().size(), heard);
    QVERIFY(!QFile::exists(report));

    const KxdfuRun flash =
        run({"flash", package, "--all", "--product", "DFU HID Interface", "--json", "--report", report});
    QVERIFY2(flash.finished && flash.status == 0, qPrintable(flash.describe()));

    // Each board has the image, was launched, and heard nothing out of order; the twins took
    // the bulk path on their own USB device, the third fell back to reports.
    for (SimBootloader *board : {m_twins[0].get(), m_twins[1].get(), m_fallback.get()}) {
        QCOMPARE(board->image(body.size()), body);
        QCOMPARE(board->transcript().last(), QStringLiteral("launch"));
        QVERIFY2(board->violations().isEmpty(), qPrintable(board->violations().join('\n')));
    }
    // These entries are recorded by the simulated bootloaders and tell the bulk path apart from
    // the report path used after the stall.
    QVERIFY(m_twins[0]->transcript().contains("bulk 512@512"));
    QVERIFY(m_twins[1]->transcript().contains("bulk 512@512"));
    QVERIFY(m_fallback->transcript().contains("data 56@56"));

    // Three devices, each with one begin, its progress up to 100 % and a good end; all three
    // had begun before the first one ended.
    const QList<QJsonObject> events = jsonLines(flash.out);
    const QMap<QString, DeviceEvents> devices = eventsByDevice(events);
    QCOMPARE(devices.size(), 3);
    // firstEnd starts above any real index and lastBegin below any, so the loop's min and max come
    // only from actual events.
    int firstEnd = events.size();
    int lastBegin = -1;
    for (auto it = devices.begin(); it != devices.end(); ++it) {
        QVERIFY2(it.key().startsWith("/dev/hidraw"), qPrintable(it.key()));
        QCOMPARE(it->begins, 1);
        QCOMPARE(it->lastPercent, 100);
        QVERIFY(it->progressInOrder);
        QCOMPARE(it->end.value("ok").toBool(), true);
        firstEnd = qMin(firstEnd, it->endIndex);
        lastBegin = qMax(lastBegin, it->firstIndex);
    }
    // Overlapping runs mean every begin comes before the first end. For example, begins at 0, 1
    // and 2 with the first end at 9 passes, while a begin at 6 after an end at 5 fails.
    QVERIFY2(lastBegin < firstEnd, "the boards were flashed one after another");

    const QMap<QString, QJsonObject> rows = summaryRows(flash);
    // QMap keys come out sorted, so both key lists compare in the same order.
    QCOMPARE(rows.keys(), devices.keys());
    for (const QJsonObject &row : rows)
        QVERIFY(row.value("ok").toBool() && row.value("error").toString().isEmpty());

    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(written.value("status").toInt(), 0);
    QCOMPARE(written.value("devices").toArray().size(), 3);
    // Polls for up to 5 s until the testbed reports no open connections, so the next slot starts
    // with every board released.
    QTRY_COMPARE_WITH_TIMEOUT(Testbed::instance()->connections(), 0, 5000);
}

// --type boot1 picks the two boards of the second product, one of which vanishes mid-way. The run
// as a whole must exit with status 8.
void TestKxdfuMulti::oneUsbBoardFailing()
{
    KX_REQUIRE_TESTBED();
    const QByteArray body = SimPackage::body(1024, 22);
    const QString package = writeFile("gone.dfu", SimPackage::build(kBoard, "gone", body));
    const KxdfuRun flash = run({"flash", package, "--type", "boot1", "--all", "--json"});
    QVERIFY2(flash.finished && flash.status == 8, qPrintable(flash.describe()));

    // The board unplugged mid-way fails alone; its neighbour is written and launched.
    QCOMPARE(m_good->image(body.size()), body);
    QCOMPARE(m_good->transcript().last(), QStringLiteral("launch"));
    QVERIFY(m_good->violations().isEmpty());
    // Fewer written bytes than the 1024-byte body shows the board disappeared before the image was
    // complete.
    QVERIFY(m_gone->writtenBytes() < body.size());

    const QMap<QString, QJsonObject> rows = summaryRows(flash);
    QCOMPARE(rows.size(), 2);
    int ok = 0;
    for (const QJsonObject &row : rows) {
        ok += row.value("ok").toBool();
        // A row carries an error text exactly when it is not ok.
        QCOMPARE(row.value("error").toString().isEmpty(), row.value("ok").toBool());
    }
    QCOMPARE(ok, 1);
    QTRY_COMPARE_WITH_TIMEOUT(Testbed::instance()->connections(), 0, 5000);
}

void TestKxdfuMulti::rs485Lines()
{
    KX_REQUIRE_TESTBED();
    const QByteArray body = SimPackage::body(2 * 1024, 23);
    const QString package = writeFile("bus.dfu", SimPackage::build(kBoard, "bus", body));
    const QString line = m_line->portPath();
    const QString line2 = m_line2->portPath();
    // Two --device options plus --all ask for every device answering the scan on both lines.
    const KxdfuRun flash =
        run({"flash", package, "--type", "boot3", "--device", line, "--device", line2, "--all", "--json"});
    QVERIFY2(flash.finished && flash.status == 8, qPrintable(flash.describe()));

    // Every device that answered the scans was flashed but the one that failed mid-way.
    QTRY_COMPARE(m_bus[2]->transcript().last(), QStringLiteral("launch"));
    QTRY_COMPARE(m_bus2->transcript().last(), QStringLiteral("launch"));
    for (SimBootloader *device : {m_bus[0].get(), m_bus[2].get(), m_bus2.get()}) {
        QCOMPARE(device->image(body.size()), body);
        QVERIFY(device->violations().isEmpty());
    }
    // Address 5 is m_bus[1]; it failed, so it must never be launched.
    QVERIFY(!m_bus[1]->transcript().contains("launch"));
    QVERIFY(m_line->violations().isEmpty() && m_line2->violations().isEmpty());

    // One line, one device at a time; the two lines at the same time.
    const QList<QJsonObject> events = jsonLines(flash.out);
    const QMap<QString, DeviceEvents> devices = eventsByDevice(events);
    // Device ids are the port path, "@" and the bus address, for example line + "@5".
    const QStringList ids{line + "@1", line + "@5", line + "@9", line2 + "@3"};
    for (const QString &id : ids)
        QVERIFY2(devices.contains(id) && devices[id].begins == 1, qPrintable(id));
    // Ends before begins on the first line show one device at a time there. The second line's
    // device beginning before the first line's first end shows the two lines ran together.
    QVERIFY(devices[ids[0]].endIndex < devices[ids[1]].firstIndex);
    QVERIFY(devices[ids[1]].endIndex < devices[ids[2]].firstIndex);
    QVERIFY(devices[ids[3]].firstIndex < devices[ids[0]].endIndex);
    // The failed device reports status 1 together with a non-empty error.
    QCOMPARE(devices[ids[1]].end.value("status").toInt(), 1);
    QVERIFY(!devices[ids[1]].end.value("error").toString().isEmpty());

    const QMap<QString, QJsonObject> rows = summaryRows(flash);
    QStringList sorted = ids;
    // Sorted because the QMap returns its keys in sorted order.
    sorted.sort();
    QCOMPARE(rows.keys(), sorted);
    QCOMPARE(rows[ids[1]].value("ok").toBool(), false);
    QCOMPARE(rows[ids[0]].value("ok").toBool(), true);
    QCOMPARE(rows[ids[3]].value("ok").toBool(), true);
}

void TestKxdfuMulti::failFastOnALine()
{
    KX_REQUIRE_TESTBED();
    const QByteArray body = SimPackage::body(1024, 24);
    const QString package = writeFile("fast.dfu", SimPackage::build(kBoard, "fast", body));
    const QString line = m_line->portPath();
    const QString report = m_dir.filePath("fast-report.json");
    // Taken before the run, so an unchanged size afterwards proves address 9 heard nothing.
    const int heardBy9 = m_bus[2]->timeline().size();
    // On a terminal: the summary is text there, the same as in a pipe.
    const KxdfuRun flash = run({"flash", package, "--type", "boot3", "--device", line, "--address", "1,5,9",
                                "--fail-fast", "--no-launch", "--report", report},
                               true);
    QVERIFY2(flash.finished && flash.status == 8, qPrintable(flash.describe()));
    // Address 1 comes before the failing address 5, so it is written in full even with
    // --fail-fast.
    QCOMPARE(m_bus[0]->image(body.size()), body);
    QCOMPARE(m_bus[2]->timeline().size(), heardBy9); // never started

    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(written.value("status").toInt(), 8);
    const QJsonArray rows = written.value("devices").toArray();
    QCOMPARE(rows.size(), 3);
    // Report rows follow the --address order 1, 5, 9: ok, failed with status 1, and never started.
    QCOMPARE(rows[0].toObject().value("ok").toBool(), true);
    QCOMPARE(rows[1].toObject().value("status").toInt(), 1);
    QCOMPARE(rows[2].toObject().value("started").toBool(), false);

    // The summary table, one row per device, after the progress.
    const QString err = QString::fromUtf8(flash.err);
    // The path is escaped before it goes into the regex; " +" allows any column padding between
    // the id and its state.
    QVERIFY2(err.contains(QRegularExpression(QRegularExpression::escape(line + "@1") + " +ok ")), qPrintable(err));
    QVERIFY2(err.contains(QRegularExpression(QRegularExpression::escape(line + "@9") + " +not started")),
             qPrintable(err));
    // The failed device's error is printed after its id and a colon.
    QVERIFY(err.contains(line + "@5: ")); // its error, named
}

void TestKxdfuMulti::signalStopsEveryBoard()
{
    KX_REQUIRE_TESTBED();
    const QByteArray body = SimPackage::body(48 * 1024, 25);
    const QString package = writeFile("signal.dfu", SimPackage::build(kBoard, "signal", body));
    // Runs a separate list command and keeps the device events with an empty serial, which are the
    // two twins; their paths pin the flash to exactly those boards.
    const QStringList twins = [this] {
        QStringList paths;
        const KxdfuRun list = run({"list", "--json", "--product", "DFU HID Interface"});
        for (const QJsonObject &device : jsonLines(list.out)) {
            if (device.value("serial").toString().isEmpty() && device.value("event") == "device")
                paths << device.value("path").toString();
        }
        return paths;
    }();
    QCOMPARE(twins.size(), 2);

    QList<int> heardAtEnd;
    QByteArray out;
    // The callback reads stdout as it arrives. Once the text "percent":10 has appeared at least
    // twice (for example once per board), it sends one SIGINT, and the signalled flag stops it
    // sending another.
    KxdfuRun stopped = runKxdfu(
        m_program, {"flash", package, "--json", "--product", "DFU HID Interface", "--path", twins[0], "--path", twins[1]},
        m_env, false, 60000, [&](QProcess &process) {
            bool signalled = false;
            while (process.state() == QProcess::Running && process.waitForReadyRead(20000)) {
                out += process.readAllStandardOutput();
                if (!signalled && out.count("\"percent\":10") >= 2) {
                    ::kill(pid_t(process.processId()), SIGINT);
                    signalled = true;
                }
                // Once the summary line is in, the twins' timeline sizes are snapshotted and
                // reading stops. The check after the run compares against this snapshot.
                if (out.contains("\"event\":\"summary\"")) {
                    // Every runner has stopped: from here on no board hears anything.
                    heardAtEnd = {m_twins[0]->timeline().size(), m_twins[1]->timeline().size()};
                    break;
                }
            }
            process.waitForFinished(10000);
        });
    // Output read inside the callback is not in stopped.out, so it is put in front of whatever
    // runKxdfu collected afterwards; summaryRows needs the whole stream.
    stopped.out = out + stopped.out;
    // Status 130 is the run's status after the interrupt. Every summary row must carry it too.
    QVERIFY2(stopped.finished && stopped.status == 130, qPrintable(stopped.describe()));
    QCOMPARE(heardAtEnd, (QList<int>{m_twins[0]->timeline().size(), m_twins[1]->timeline().size()}));
    for (const auto &twin : m_twins) {
        // Each twin must be stopped mid-way: image incomplete, not launched, and no protocol
        // violations.
        QVERIFY(twin->writtenBytes() < body.size());
        QVERIFY(twin->transcript().last() != "launch");
        QVERIFY(twin->violations().isEmpty());
    }
    const QMap<QString, QJsonObject> rows = summaryRows(stopped);
    QStringList sorted = twins;
    sorted.sort();
    QVERIFY2(rows.keys() == sorted, qPrintable(stopped.describe()));
    for (const QJsonObject &row : rows)
        QCOMPARE(row.value("status").toInt(), 130);
    QTRY_COMPARE_WITH_TIMEOUT(Testbed::instance()->connections(), 0, 5000);
}

QTEST_GUILESS_MAIN(TestKxdfuMulti)
#include "tst_kxdfumulti.moc"
