/*
 * Calls setApplicationIdentity once and checks what it leaves on the application: organisation and
 * application names, version, the program's directory among the plugin search paths, a window icon
 * with more than one size, and the desktop file name.
 */
#include "appidentity.h"

#include <QApplication>
#include <QIcon>
#include <QtTest>

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void identity();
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
    QCOMPARE(QGuiApplication::desktopFileName(), QString("kxhiddfu"));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
