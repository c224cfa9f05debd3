#include "devicedatabaseloader.h"
#include "fakeprompts.h"
#include "kxhiddfumain.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// An unreadable embedded database ends the application's event loop with status 1. Kept in its
// own executable because ending the loop this way leaves the thread's quit flag set for the rest
// of the process.
class TestDatabaseFatal : public QObject {
    Q_OBJECT

private slots:
    void unreadableEmbeddedCopyEndsEventLoopWithStatus1()
    {
        QCoreApplication::setOrganizationName("kxdevices.example");
        QCoreApplication::setApplicationName("KXHidDFU");
        // No automatic update check may start from a test.
        QSettings().setValue("Updates/Auto", false);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        KXHidDFUMain window{DfuRequest()};
        window.setDatabaseLoader(
            DeviceDatabaseLoader(dir.filePath("variables.json"), dir.filePath("missing/embedded.json")));
        QStringList log;
        window.setPrompts(std::make_unique<FakePrompts>(&log));

        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(10000);

        QTest::ignoreMessage(QtCriticalMsg, "Binary is corrupt - cannot parse dfu data");
        QCOMPARE(QCoreApplication::exec(), 1);
        QVERIFY(log.isEmpty());
    }
};

QTEST_MAIN(TestDatabaseFatal)
#include "tst_databasefatal.moc"
