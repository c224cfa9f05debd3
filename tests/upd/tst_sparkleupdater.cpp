// The updater's calls into the update library, recorded by a stand-in for the library's C
// interface that this file defines.
#include "sparkleupdater.h"
#include "updatelayer.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <cwchar>
#include <memory>

namespace {

// One recorded call into the C interface: the function name without its win_sparkle_ prefix and
// its argument, or an empty QVariant for calls without one.
struct Call {
    QByteArray name;
    QVariant value;
};

// Calls in the order they were made; init() clears it before each test, while g_details and g_pem
// keep the last values passed.
std::vector<Call> g_calls;
QStringList g_details;
QByteArray g_pem;

// wcslen counts wchar_t units, which is the length fromWCharArray expects.
QString wide(const wchar_t *text)
{
    return QString::fromWCharArray(text, int(std::wcslen(text)));
}

QByteArrayList callNames()
{
    QByteArrayList names;
    for (const Call &c : g_calls)
        names << c.name;
    return names;
}

// Returns the value of the first call with this name, or an invalid QVariant if there was none;
// later calls with the same name are not seen.
QVariant valueOf(const char *name)
{
    for (const Call &c : g_calls) {
        if (c.name == name)
            return c.value;
    }
    return QVariant();
}

} // namespace

extern "C" {
// Each C interface function is defined here and only records its arguments, so the tests see
// exactly what SparkleUpdater passes.
void win_sparkle_set_app_details(const wchar_t *company_name, const wchar_t *app_name,
                                 const wchar_t *app_version)
{
    g_details = QStringList{wide(company_name), wide(app_name), wide(app_version)};
    g_calls.push_back({"set_app_details", g_details});
}
void win_sparkle_set_appcast_url(const char *url)
{
    g_calls.push_back({"set_appcast_url", QByteArray(url)});
}
void win_sparkle_set_automatic_check_for_updates(int state)
{
    g_calls.push_back({"set_automatic_check_for_updates", state});
}
void win_sparkle_set_update_check_interval(unsigned int interval)
{
    g_calls.push_back({"set_update_check_interval", interval});
}
int win_sparkle_set_dsa_pub_pem(const char *dsa_pub_pem)
{
    g_pem = QByteArray(dsa_pub_pem);
    g_calls.push_back({"set_dsa_pub_pem", g_pem});
    // Always reports success.
    return 1;
}
void win_sparkle_init(void)
{
    g_calls.push_back({"init", {}});
}
void win_sparkle_check_update_with_ui(void)
{
    g_calls.push_back({"check_update_with_ui", {}});
}
void win_sparkle_cleanup(void)
{
    g_calls.push_back({"cleanup", {}});
}
}

class TestSparkleUpdater : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("kxdevices.example"));
        QCoreApplication::setApplicationName(QStringLiteral("KXHidDFU"));
        QCoreApplication::setApplicationVersion(QStringLiteral("0.3.0"));
    }

    void init()
    {
        // Empty settings and an empty record mean valueOf finds only calls made by this test's
        // updater.
        QSettings().clear();
        g_calls.clear();
        g_details.clear();
        g_pem.clear();
    }

    void cleanup()
    {
        // identityCutToBuffers changes the application identity; restoring it keeps later tests on
        // the fixed identity.
        initTestCase();
        QSettings().clear();
    }

    void callOrderAndLifetime()
    {
        const QString url = QStringLiteral("https://update.kxdevices.example/software/kxhiddfu/updates/win/"
                                           "appcast.xml");
        // Construction alone must configure and initialise, in exactly the order listed, with
        // nothing else in between.
        auto updater = std::make_unique<SparkleUpdater>(url);
        const QByteArrayList configured{
            "set_app_details",           "set_appcast_url", "set_automatic_check_for_updates",
            "set_update_check_interval", "set_dsa_pub_pem", "init"};
        QCOMPARE(callNames(), configured);
        QCOMPARE(g_details, (QStringList{"kxdevices.example", "KXHidDFU", "0.3.0"}));
        QCOMPARE(valueOf("set_appcast_url").toByteArray(), url.toUtf8());

        // The key handed over must be the whole PEM resource, byte for byte.
        QFile key(QStringLiteral(":/upd/tavrin_dsa_win_pub.pem"));
        QVERIFY(key.open(QIODevice::ReadOnly));
        QCOMPARE(g_pem, key.readAll());
        QVERIFY(g_pem.startsWith("-----BEGIN PUBLIC KEY-----"));

        updater->checkForUpdates();
        QCOMPARE(callNames().mid(configured.size()), QByteArrayList{"check_update_with_ui"});
        // Destroying the updater adds exactly one cleanup, after the check.
        updater.reset();
        QCOMPARE(callNames().mid(configured.size()), (QByteArrayList{"check_update_with_ui", "cleanup"}));
    }

    // Settings as they come back from the settings file: text.
    void settingsHandedOn_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("automatic");
        QTest::addColumn<uint>("interval");

        const QString defaultUrl =
            "https://update.kxdevices.example/software/kxhiddfu/updates/win/appcast.xml";
        // A missing interval gives 604800 s, one week. Stored values are days: 1 and 30 become
        // 86400 and 2592000 s. Zero, negative, empty or non-numeric text falls back to one day.
        QTest::newRow("defaults") << QVariantMap() << defaultUrl << 1 << 604800u;
        QTest::newRow("interval 0") << QVariantMap{{"Updates/Interval", "0"}} << defaultUrl << 1 << 86400u;
        QTest::newRow("interval 1") << QVariantMap{{"Updates/Interval", "1"}} << defaultUrl << 1 << 86400u;
        QTest::newRow("interval 30") << QVariantMap{{"Updates/Interval", "30"}} << defaultUrl << 1
                                     << 2592000u;
        QTest::newRow("not a number")
            << QVariantMap{{"Updates/Interval", "weekly"}} << defaultUrl << 1 << 86400u;
        QTest::newRow("negative") << QVariantMap{{"Updates/Interval", "-3"}} << defaultUrl << 1 << 86400u;
        QTest::newRow("empty") << QVariantMap{{"Updates/Interval", ""}} << defaultUrl << 1 << 86400u;
        // 49710 × 86400 = 4294944000 still fits in 32 bits. 49711 × 86400 = 4295030400 does not,
        // so it and larger values are capped at 4294967295.
        QTest::newRow("largest that fits")
            << QVariantMap{{"Updates/Interval", "49710"}} << defaultUrl << 1 << 4294944000u;
        QTest::newRow("huge, capped")
            << QVariantMap{{"Updates/Interval", "49711"}} << defaultUrl << 1 << 4294967295u;
        QTest::newRow("wider than 32 bits, capped")
            << QVariantMap{{"Updates/Interval", "4294967297"}} << defaultUrl << 1 << 4294967295u;
        QTest::newRow("wider than 64 bits, capped")
            << QVariantMap{{"Updates/Interval", "99999999999999999999999"}} << defaultUrl << 1 << 4294967295u;
        // Updates/Auto comes back from the file as text, so "false" must switch automatic checks
        // off.
        QTest::newRow("auto off") << QVariantMap{{"Updates/Auto", "false"}} << defaultUrl << 0 << 604800u;
        QTest::newRow("auto on") << QVariantMap{{"Updates/Auto", "true"}} << defaultUrl << 1 << 604800u;
        QTest::newRow("stored feed URL")
            << QVariantMap{{"Update/URL", "http://127.0.0.1:8080/feeds/appcast.xml"}}
            << "http://127.0.0.1:8080/feeds/appcast.xml" << 1 << 604800u;
        QTest::newRow("non-ASCII feed URL")
            << QVariantMap() << QString::fromUtf8("https://обновления.example/appcast.xml") << 1 << 604800u;
    }

    void settingsHandedOn()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, url);
        QFETCH(int, automatic);
        QFETCH(uint, interval);

        QSettings settings;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
        // The main window reads the feed URL and passes it in; this is what it would pass.
        const QString passed = settings.value("Update/URL", url).toString();

        SparkleUpdater updater(passed);
        // Comparing with toLocal8Bit means the non-ASCII URL must reach the library in the local
        // 8-bit encoding.
        QCOMPARE(valueOf("set_appcast_url").toByteArray(), url.toLocal8Bit());
        QCOMPARE(valueOf("set_automatic_check_for_updates").toInt(), automatic);
        QCOMPARE(valueOf("set_update_check_interval").toUInt(), interval);
    }

    void identityCutToBuffers_data()
    {
        QTest::addColumn<QString>("organisation");
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("expected");

        // The rows require cuts at 127 UTF-16 units for organisation and application name and at
        // 31 for the version.
        const QString a127(127, 'a');
        const QString v31(31, '9');
        QTest::newRow("fixed identity") << "kxdevices.example"
                                        << "KXHidDFU"
                                        << "0.3.0" << QStringList{"kxdevices.example", "KXHidDFU", "0.3.0"};
        QTest::newRow("exactly full") << a127 << a127 << v31 << QStringList{a127, a127, v31};
        QTest::newRow("one too long")
            << a127 + "b" << a127 + "c" << v31 + "1" << QStringList{a127, a127, v31};
        QTest::newRow("far too long") << QString(1000, 'x') << QString(500, 'y') << QString(100, '1')
                                      << QStringList{QString(127, 'x'), QString(127, 'y'), QString(31, '1')};
        // A character outside the basic plane must not be cut in half.
        const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
        const QString a126(126, 'a');
        // 126 units plus a two-unit pair would need 128, so the pair is dropped whole and 126
        // remain; after 125 units the pair fits in 127.
        QTest::newRow("surrogate pair at the cut")
            << a126 + clef << a126 + clef << "0.3.0" << QStringList{a126, a126, "0.3.0"};
        QTest::newRow("surrogate pair that fits")
            << QString(125, 'a') + clef << "KXHidDFU"
            << "0.3.0" << QStringList{QString(125, 'a') + clef, "KXHidDFU", "0.3.0"};
    }

    void identityCutToBuffers()
    {
        QFETCH(QString, organisation);
        QFETCH(QString, application);
        QFETCH(QString, version);
        QFETCH(QStringList, expected);

        QCoreApplication::setOrganizationName(organisation);
        QCoreApplication::setApplicationName(application);
        QCoreApplication::setApplicationVersion(version);
        SparkleUpdater updater(QStringLiteral("https://update.kxdevices.example/appcast.xml"));
        // g_details holds what set_app_details received, so this compares the cut values.
        QCOMPARE(g_details, expected);
    }
};

QTEST_GUILESS_MAIN(TestSparkleUpdater)
#include "tst_sparkleupdater.moc"
