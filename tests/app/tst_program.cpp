/*
 * Runs the built program named by KXHIDDFU as a child process and checks the exit code and output
 * of options that end it before any window exists, then checks that a normal start stores the
 * --lang choice in its settings file. Each row's out and err only need to be contained in the
 * output, so an empty one matches anything.
 */
#include <QProcess>
#include <QtTest>

// The built program as a script sees it: output and exit status of the command-line
// handling that ends the process before any window exists.
class TestProgram : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void run_data();
    void run();
    void startStoresLanguage();

private:
    QString m_program;
};

void TestProgram::initTestCase()
{
    m_program = qEnvironmentVariable("KXHIDDFU");
    // Without the executable every row would fail, so the whole test case stops here.
    QVERIFY2(QFileInfo(m_program).isExecutable(), "KXHIDDFU names the built program");
}

void TestProgram::run_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // contained in standard output
    QTest::addColumn<QString>("err");

    // Version and help exit with 0; refused command lines exit with 1 and print their error on
    // standard error.
    QTest::newRow("version") << QStringList{"--version"} << 0 << "KXHidDFU 0.3.0\n"
                             << "";
    QTest::newRow("version short") << QStringList{"-v"} << 0 << "KXHidDFU 0.3.0\n"
                                   << "";
    // --accept is recognised, so combining it with --version still prints the version.
    QTest::newRow("accept is known") << QStringList{"--accept", "--version"} << 0 << "KXHidDFU 0.3.0\n"
                                     << "";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Tavrin DFU capable devices upgrade utility."
                          << "";
    QTest::newRow("unknown option") << QStringList{"--flash"} << 1 << ""
                                    << "Unknown option 'flash'.";
    QTest::newRow("missing value") << QStringList{"--type"} << 1 << ""
                                   << "Missing value after '--type'.";
    QTest::newRow("two firmware files") << QStringList{"a.dfu", "b.dfu"} << 1 << ""
                                        << "Only one firmware file can be given.";
    QTest::newRow("unknown pacing") << QStringList{"--pacing", "foo"} << 1 << ""
                                    << "Invalid --pacing value: foo (fixed or adaptive)";
}

void TestProgram::run()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcess process;
    process.start(m_program, args);
    QVERIFY(process.waitForFinished(30000));
    // NormalExit rules out a crash before the exit code is compared.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    const QString shown = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(shown.contains(out), qPrintable(shown));
    // Checked for every row, help included, so the accept option never shows in standard output.
    QVERIFY2(!shown.contains("accept"), "--accept stays out of the help");
    QVERIFY2(QString::fromUtf8(process.readAllStandardError()).contains(err), qPrintable(err));
}

void TestProgram::startStoresLanguage()
{
    // The test's own configuration directory: nothing reaches the real profile.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           "/kxdevices.example/KXHidDFU.conf";
    // Removing the file first makes sure the value found below was written by this run.
    QFile::remove(config);

    QProcess process;
    process.start(m_program, {"--lang", "ru", "--ignore-dark"});
    QVERIFY(process.waitForStarted());
    // Polls the settings file for up to 20 seconds, since the program writes it at start while it
    // keeps running.
    QTRY_VERIFY_WITH_TIMEOUT(QSettings(config, QSettings::IniFormat).value("UI/Language") == "ru", 20000);
    // Still running: the main window is up and waits for the user.
    QCOMPARE(process.state(), QProcess::Running);
    // The program does not exit by itself, so it is killed and reaped before the test ends.
    process.kill();
    QVERIFY(process.waitForFinished());
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
