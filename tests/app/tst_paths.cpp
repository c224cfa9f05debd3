/*
 * Tests expandHomePath against a real home directory: a leading %USERPROFILE% or %HOMEPATH%
 * becomes the home path, the result is made canonical, and a path that names no existing file
 * comes back empty. initTestCase writes the packages into home and a symbolic link into a
 * temporary directory that also becomes the working directory; cleanupTestCase removes what was
 * written to home.
 */
#include "paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestPaths : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void expand_data();
    void expand();

private:
    QString m_home;
    QString m_firmware; // a package in the home directory
    QTemporaryDir m_elsewhere;
};

void TestPaths::initTestCase()
{
    // The test runs with a home directory of its own.
    m_home = QDir(QDir::homePath()).canonicalPath();
    QVERIFY(!m_home.isEmpty());
    m_firmware = m_home + "/fw.dfu";
    QFile file(m_firmware);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(QDir(m_home).mkpath("Downloads/new"));
    QFile nested(m_home + "/Downloads/new/fw 2.dfu");
    QVERIFY(nested.open(QIODevice::WriteOnly));

    QVERIFY(m_elsewhere.isValid());
    QFile other(m_elsewhere.path() + "/other.dfu");
    QVERIFY(other.open(QIODevice::WriteOnly));
    // The link points into home, so a path through it must resolve to the home package.
    QVERIFY(QFile::link(m_firmware, m_elsewhere.path() + "/link.dfu"));
    // Relative paths are resolved against this directory, which the link row relies on.
    QVERIFY(QDir::setCurrent(m_elsewhere.path()));
}

void TestPaths::cleanupTestCase()
{
    QFile::remove(m_firmware);
    QDir(m_home + "/Downloads").removeRecursively();
}

void TestPaths::expand_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected"); // relative to the home directory, "!" for empty

    QTest::newRow("USERPROFILE") << "%USERPROFILE%/fw.dfu"
                                 << "fw.dfu";
    QTest::newRow("HOMEPATH") << "%HOMEPATH%/fw.dfu"
                              << "fw.dfu";
    QTest::newRow("nested with blank") << "%HOMEPATH%/Downloads/new/fw 2.dfu"
                                       << "Downloads/new/fw 2.dfu";
    QTest::newRow("dot segments") << "%USERPROFILE%/Downloads/../fw.dfu"
                                  << "fw.dfu";
    QTest::newRow("home itself") << "%HOMEPATH%"
                                 << "";
    // Only the exact upper-case prefixes at the very start of the path are replaced; anything else
    // is kept and then names no file.
    QTest::newRow("prefix is case-sensitive") << "%homepath%/fw.dfu"
                                              << "!";
    QTest::newRow("other variables stay") << "%APPDATA%/fw.dfu"
                                          << "!";
    QTest::newRow("prefix only at the start") << "x%HOMEPATH%/fw.dfu"
                                              << "!";
    // Expansion alone is not enough: a file that does not exist gives an empty result.
    QTest::newRow("missing file") << "%HOMEPATH%/none.dfu"
                                  << "!";
    QTest::newRow("empty") << ""
                           << "!";
    QTest::newRow("absolute") << "" // filled in expand(): the home package by its absolute path
                              << "fw.dfu";
    QTest::newRow("relative to the working directory") << "link.dfu"
                                                       << "fw.dfu";
}

void TestPaths::expand()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // The absolute row's path is known only once initTestCase has run, so it is substituted here.
    if (QByteArray(QTest::currentDataTag()) == "absolute")
        path = m_firmware;

    const QString result = expandHomePath(path);
    if (expected == "!")
        QCOMPARE(result, QString());
    else
        QCOMPARE(result, expected.isEmpty() ? m_home : m_home + "/" + expected);
}

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
