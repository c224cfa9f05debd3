/*
 * Tests the language setting: storeLanguage writes a given --lang value under UI/Language and the
 * system locale when nothing is stored yet, interfaceLanguage reads it back, and loadTranslations
 * installs Qt's and the program's translators for it. Settings use the identity from
 * setApplicationIdentity and are cleared before each test function, so each one starts with no
 * stored language.
 */
#include "appidentity.h"
#include "language.h"
#include "parsecommandline.h"

#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>
#include <QtTest>

namespace {

// One start of the program as far as the language setting goes.
void startWith(const QStringList &args)
{
    QCommandLineParser parser;
    QVERIFY(parseCommandLine(parser, args));
    // Parsing and storing is what a real start does before any window, so each call stands for one
    // run.
    storeLanguage(parser);
}

QString storedLanguage()
{
    return QSettings().value("UI/Language").toString();
}

QString qtTranslationFile(const QString &name)
{
    const QString path = QLibraryInfo::location(QLibraryInfo::TranslationsPath) + "/" + name;
    // Empty when Qt's own translation is not installed, so that row then expects no Qt translator.
    return QFile::exists(path) ? path : QString();
}

QStringList fileNames(const QList<QTranslator *> &translators)
{
    QStringList names;
    for (const QTranslator *translator : translators)
        names << translator->filePath();
    return names;
}

} // namespace

class TestLanguage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void settingAcrossRuns();
    void translations_data();
    void translations();
};

void TestLanguage::initTestCase()
{
    setApplicationIdentity();
}

void TestLanguage::init()
{
    // Without this, a value stored by one test would carry into the next.
    QSettings().clear();
}

void TestLanguage::settingAcrossRuns()
{
    const QString system = QLocale::system().name();
    QVERIFY(!QSettings().contains("UI/Language"));

    // The first start with nothing stored writes the system locale.
    startWith({});
    QCOMPARE(storedLanguage(), system);
    QCOMPARE(interfaceLanguage(), system);

    startWith({"--lang", "ru"});
    QCOMPARE(storedLanguage(), QString("ru"));
    // A later start without --lang keeps the earlier stored choice.
    startWith({});
    QCOMPARE(storedLanguage(), QString("ru"));
    QCOMPARE(interfaceLanguage(), QString("ru"));

    startWith({"-l", "de_DE"});
    QCOMPARE(storedLanguage(), QString("de_DE"));

    // An empty stored value falls back to the system locale, without being overwritten.
    startWith({"--lang="});
    QCOMPARE(storedLanguage(), QString());
    QCOMPARE(interfaceLanguage(), system);
}

void TestLanguage::translations_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("qtFile");
    QTest::addColumn<bool>("russian");

    // Qt's own file: the full name first, then cut back at "_" (qt_ru_RU, then qt_ru).
    QTest::newRow("ru_RU") << "ru_RU" << qtTranslationFile("qt_ru.qm") << true;
    QTest::newRow("ru") << "ru" << qtTranslationFile("qt_ru.qm") << true;
    QTest::newRow("ru_RU.UTF-8") << "ru_RU.UTF-8" << qtTranslationFile("qt_ru.qm") << true;
    // German has a Qt translation but no program translation, so only Qt's file loads and the text
    // stays as written in the source.
    QTest::newRow("de") << "de" << qtTranslationFile("qt_de.qm") << false;
    QTest::newRow("no translation at all") << "xx_YY" << QString() << false;
}

void TestLanguage::translations()
{
    QFETCH(QString, language);
    QFETCH(QString, qtFile);
    QFETCH(bool, russian);
    QSettings().setValue("UI/Language", language);

    const QString source = "Firmware update <file>.";
    // Expected order: Qt's file first, then the program's Russian file from resources.
    const QList<QTranslator *> translators = loadTranslations("lang");

    QStringList expected;
    if (!qtFile.isEmpty())
        expected << qtFile;
    if (russian)
        expected << ":/lang/kxhiddfu_ru.qm";
    QCOMPARE(fileNames(translators), expected);
    const QString shown = QCoreApplication::translate("CommandLine", source.toUtf8());
    // The shown text differs from the source only when the Russian file is loaded.
    QCOMPARE(shown == source, !russian);

    unloadTranslations(translators);
    // After unloading, the source comes back unchanged, so no translator stays installed.
    QCOMPARE(QCoreApplication::translate("CommandLine", source.toUtf8()), source);
}

QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
