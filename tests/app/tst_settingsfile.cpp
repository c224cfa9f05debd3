/*
 * Exercises the check that finds configuration files which exist but are not regular files, and
 * the guard that sends settings elsewhere for the run. Every slot works in the isolated
 * configuration directory verified by initTestCase. cleanup removes what each row made, so every
 * row starts from an empty organisation path. unusable drives unusableSettingsFiles through
 * combinations of FIFO, directory and regular file, and programStartsPastAFifo runs the built
 * program against a FIFO. guardKeepsSettingsWorking must run last, since the redirection it
 * triggers stays in force for the process.
 */
#include "identity.h"
#include "settingsfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>

// A settings file that is not a regular file (a FIFO would block the first read for ever) is left
// alone: the run goes on with default settings held elsewhere.
class TestSettingsFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void unusable_data();
    void unusable();
    void programStartsPastAFifo();
    void guardKeepsSettingsWorking(); // last: it redirects QSettings for the rest of the process

private:
    // The application's directory and the organisation-level file both sit directly under the
    // generic configuration location.
    QString configFile(const QString &name) const { return m_config + QLatin1Char('/') + name; }
    // Parent directories are created first; mkfifo fails when anything already exists at the path,
    // so it relies on cleanup having run.
    bool makeFifo(const QString &path) const
    {
        return QDir().mkpath(QFileInfo(path).absolutePath()) &&
               ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    }
    static bool isFifo(const QString &path)
    {
        // lstat does not follow a symbolic link, so a link pointing at a FIFO does not count as
        // one.
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
    }

    QString m_config;
};

void TestSettingsFile::initTestCase()
{
    setProgramIdentity();
    m_config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Refuses to run unless the configuration location is under HOME and XDG_CONFIG_HOME is set,
    // so no real user settings are touched.
    QVERIFY2(m_config.startsWith(QString::fromLocal8Bit(qgetenv("HOME"))) && !qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"),
             "needs the isolated configuration directory of the test runner");
}

void TestSettingsFile::cleanup()
{
    // Clears the application directory and all it holds, then the organisation-level path, whether
    // it was made as a file, a FIFO or a directory; QFile::remove and rmdir each simply fail when
    // the path is the other kind.
    QDir(configFile("kxdevices.example")).removeRecursively();
    QFile::remove(configFile("kxdevices.example.conf"));
    QDir().rmdir(configFile("kxdevices.example.conf"));
}

void TestSettingsFile::unusable_data()
{
    QTest::addColumn<QString>("fifo");      // made a FIFO, when not empty
    QTest::addColumn<QString>("directory"); // made a directory, when not empty
    QTest::addColumn<QString>("regular");   // made a regular file, when not empty
    QTest::addColumn<QStringList>("unusable");

    const QString app = "kxdevices.example/KXHidDFU.conf";
    const QString org = "kxdevices.example.conf";
    QTest::newRow("none") << "" << "" << "" << QStringList{};
    QTest::newRow("regular file") << "" << "" << app << QStringList{};
    QTest::newRow("application file is a FIFO") << app << "" << "" << QStringList{app};
    // Only paths that are not regular files come back: here the application file is regular and so
    // is not listed, while a directory in place of a file counts as unusable too.
    QTest::newRow("organisation file is a FIFO") << org << "" << app << QStringList{org};
    QTest::newRow("application file is a directory") << "" << app << "" << QStringList{app};
}

void TestSettingsFile::unusable()
{
    QFETCH(QString, fifo);
    QFETCH(QString, directory);
    QFETCH(QString, regular);
    QFETCH(QStringList, unusable);

    if (!fifo.isEmpty())
        QVERIFY(makeFifo(configFile(fifo)));
    if (!directory.isEmpty())
        QVERIFY(QDir().mkpath(configFile(directory)));
    if (!regular.isEmpty()) {
        // The regular file is created empty; opening it for writing is enough to make it.
        QVERIFY(QDir().mkpath(QFileInfo(configFile(regular)).absolutePath()));
        QFile file(configFile(regular));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QStringList expected;
    for (const QString &name : unusable)
        expected << configFile(name);
    // Expected entries are full paths under the configuration location, in the order the row lists
    // them.
    QCOMPARE(unusableSettingsFiles(), expected);
}

void TestSettingsFile::programStartsPastAFifo()
{
    // The child inherits this process's environment, so it reads the same isolated configuration
    // directory.
    const QString program = qEnvironmentVariable("KXHIDDFU");
    QVERIFY2(QFileInfo(program).isExecutable(), "KXHIDDFU names the built program");
    const QString fifo = configFile("kxdevices.example/KXHidDFU.conf");
    QVERIFY(makeFifo(fifo));

    // An unknown type ends an unattended run with status 4 once the window has read its settings.
    QProcess process;
    process.start(program, {"--type", "nosuchtype", "--accept"});
    // A program blocked on opening the FIFO would never finish; after 60 seconds it is killed and
    // reaped so it does not outlive the test, and the check below then fails.
    const bool ended = process.waitForFinished(60000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(ended, "the program blocked on its settings file");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 4);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    // The warning names the FIFO's full path, and afterwards the FIFO must still be a FIFO, not
    // replaced by a written settings file.
    QVERIFY2(err.contains("The settings file " + fifo + " is not a regular file"), qPrintable(err));
    QVERIFY(isFifo(fifo));
}

void TestSettingsFile::guardKeepsSettingsWorking()
{
    const QString fifo = configFile("kxdevices.example/KXHidDFU.conf");
    QVERIFY(makeFifo(fifo));
    // The test fails unless this exact warning is emitted, and the warning is kept out of the log.
    QTest::ignoreMessage(QtWarningMsg, qPrintable("The settings file " + fifo +
                                                   " is not a regular file: it is left alone, and this run "
                                                   "starts with default settings and saves none."));
    QCOMPARE(guardSettingsFiles(), QStringList{fifo});

    {
        // This object is destroyed before fresh ones read the value back, so the value must reach
        // the redirected store rather than live only in one object.
        QSettings settings;
        QVERIFY(!settings.contains("UI/Language"));
        settings.setValue("UI/Language", "ru");
    }
    QCOMPARE(QSettings().value("UI/Language").toString(), QStringLiteral("ru"));
    // The store in use lies outside the configuration directory, and the FIFO stays untouched.
    QVERIFY(!QSettings().fileName().startsWith(m_config));
    QVERIFY(isFifo(fifo));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
