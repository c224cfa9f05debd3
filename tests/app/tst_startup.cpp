#include "appidentity.h"
#include "ctypelocale.h"

#include <QApplication>
#include <QIcon>
#include <QtTest>

#include <clocale>
#include <cstdlib>
#include <langinfo.h>

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void identity();
    void utf8Codeset_data();
    void utf8Codeset();
    void characterLocale_data();
    void characterLocale();
};

void TestStartup::identity()
{
    setApplicationIdentity();
    QCOMPARE(QCoreApplication::organizationName(), QString("kxdevices.example"));
    QCOMPARE(QCoreApplication::applicationName(), QString("KXHidDFU"));
    QCOMPARE(QCoreApplication::applicationVersion(), QString("0.3.0"));
    QVERIFY(QCoreApplication::libraryPaths().contains(QCoreApplication::applicationDirPath()));
    const QIcon icon = QApplication::windowIcon();
    QVERIFY(!icon.isNull());
    QVERIFY(icon.availableSizes().size() > 1);
}

void TestStartup::utf8Codeset_data()
{
    QTest::addColumn<QByteArray>("codeset");
    QTest::addColumn<bool>("utf8");

    QTest::newRow("glibc") << QByteArray("UTF-8") << true;
    QTest::newRow("lower case") << QByteArray("utf-8") << true;
    QTest::newRow("no dash") << QByteArray("utf8") << true;
    QTest::newRow("C locale") << QByteArray("ANSI_X3.4-1968") << false;
    QTest::newRow("latin 1") << QByteArray("ISO-8859-1") << false;
    QTest::newRow("empty") << QByteArray("") << false;
}

void TestStartup::utf8Codeset()
{
    QFETCH(QByteArray, codeset);
    QTEST(isUtf8Codeset(codeset.constData()), "utf8");
    QVERIFY(!isUtf8Codeset(nullptr));
}

void TestStartup::characterLocale_data()
{
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("expected"); // LC_CTYPE afterwards

    QTest::newRow("UTF-8 kept") << QByteArray("C.UTF-8") << QByteArray("C.UTF-8");
    QTest::newRow("C") << QByteArray("C") << QByteArray("C.UTF-8");
    QTest::newRow("POSIX") << QByteArray("POSIX") << QByteArray("C.UTF-8");
    QTest::newRow("not installed") << QByteArray("xx_YY.ISO-8859-1") << QByteArray("C.UTF-8");
}

void TestStartup::characterLocale()
{
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, expected);
    const QByteArray saved = qgetenv("LC_ALL");
    qputenv("LC_ALL", lcAll);
    std::setlocale(LC_CTYPE, "C");

    QVERIFY(ensureUtf8CharacterLocale());
    const QByteArray current = std::setlocale(LC_CTYPE, nullptr);
    QVERIFY(isUtf8Codeset(nl_langinfo(CODESET)));
    // What hidapi does with a product string: "é" must come out as one wide character.
    wchar_t wide[8] = {};
    const size_t converted = std::mbstowcs(wide, "KX \xc3\xa9", 8);

    qputenv("LC_ALL", saved);
    QCOMPARE(current, expected);
    QCOMPARE(converted, size_t(4));
    QCOMPARE(wide[3], wchar_t(0xe9));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
