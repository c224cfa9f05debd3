// Our update layer through its C interface, against feeds served on the loopback address.
#include "feedserver.h"
#include "sparkleupdater.h"
#include "updateagent.h"
#include "updatedialogs.h"
#include "updatelayer.h"
#include "updatelayerstate.h"
#include "updateui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QScopeGuard>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

// Declared and registered in initTestCase so UpdateCheckResult can be carried in QVariant and
// recorded by signal spies.
Q_DECLARE_METATYPE(UpdateCheckResult)

namespace {

// Holds the last successful check time as ISO text; the tests seed and inspect it directly through
// QSettings.
const char LastCheckKey[] = "Updates/LastCheck";

// One-item feed whose title, release-notes link and download link all embed the version, so every
// field can be checked from the version alone.
QByteArray feed(const QByteArray &version)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"urn:example:appcast\">\n"
           " <channel>\n"
           "  <title>KXHidDFU</title>\n"
           "  <item>\n"
           "   <title>KXHidDFU " +
           version +
           "</title>\n"
           "   <sparkle:releaseNotesLink>https://update.kxdevices.example/notes/" +
           version +
           ".html</sparkle:releaseNotesLink>\n"
           "   <enclosure url=\"https://update.kxdevices.example/kxhiddfu-" +
           version + ".exe\" sparkle:version=\"" + version +
           "\" length=\"1000\" type=\"application/octet-stream\"/>\n"
           "  </item>\n"
           " </channel>\n"
           "</rss>\n";
}

// Installed as updateLayerState().ui, it keeps every result shown and the name and version that
// came with the last one.
class RecordingUi : public UpdateUi {
public:
    void showResult(const UpdateCheckResult &result, const QString &appName,
                    const QString &currentVersion) override
    {
        results.push_back(result);
        identity = QStringList{appName, currentVersion};
    }

    std::vector<UpdateCheckResult> results;
    QStringList identity;
};

// Finds the first visible top-level message box, for the test that has no handle on the layer's
// own dialog.
QMessageBox *visibleMessageBox()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Registered as the https URL handler, it records the opened URLs so clicking Download opens no
// browser.
class UrlCatcher : public QObject {
    Q_OBJECT

public slots:
    void open(const QUrl &url) { urls << url; }

public:
    QList<QUrl> urls;
};

} // namespace

class TestUpdateLayer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<UpdateCheckResult>();
        QCoreApplication::setOrganizationName(QStringLiteral("kxdevices.example"));
        QCoreApplication::setApplicationName(QStringLiteral("KXHidDFU"));
        QCoreApplication::setApplicationVersion(QStringLiteral("0.3.0"));
    }

    void init()
    {
        // Each test starts with empty settings, the recording UI, a 10 s timeout, no start-up
        // delay, the fixed identity, automatic checks off and a one-day interval, so tests set
        // only what they vary.
        QSettings().clear();
        m_ui.results.clear();
        UpdateLayerState &state = updateLayerState();
        state.ui = &m_ui;
        state.timeoutMs = 10000;
        state.backgroundDelayMs = 0;
        win_sparkle_set_app_details(L"kxdevices.example", L"KXHidDFU", L"0.3.0");
        win_sparkle_set_automatic_check_for_updates(0);
        win_sparkle_set_update_check_interval(86400);
    }

    void cleanup()
    {
        // Tearing down the layer stops any check or timer from running into the next test; the UI
        // pointer is then cleared.
        win_sparkle_cleanup();
        updateLayerState().ui = nullptr;
        QSettings().clear();
    }

    // The setters only store their values in the shared state; nothing is initialised until
    // win_sparkle_init.
    void keepsValues()
    {
        win_sparkle_set_app_details(L"kxdevices.example", L"KX\u00c9dit", L"1.2.3");
        win_sparkle_set_appcast_url("https://update.kxdevices.example/appcast.xml");
        win_sparkle_set_automatic_check_for_updates(1);
        // 4294967295 is the largest unsigned 32-bit value, and it must be kept unchanged.
        win_sparkle_set_update_check_interval(4294967295u);
        QCOMPARE(win_sparkle_set_dsa_pub_pem("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"),
                 1);

        const UpdateLayerState &state = updateLayerState();
        QCOMPARE(state.companyName, QStringLiteral("kxdevices.example"));
        QCOMPARE(state.appName, QString::fromUtf8("KX\xc3\x89"
                                                  "dit"));
        QCOMPARE(state.appVersion, QStringLiteral("1.2.3"));
        QCOMPARE(state.appcastUrl, QByteArray("https://update.kxdevices.example/appcast.xml"));
        QVERIFY(state.automaticCheck);
        QCOMPARE(state.checkInterval, 4294967295u);
        QVERIFY(state.dsaPubPem.startsWith("-----BEGIN PUBLIC KEY-----"));
        QVERIFY(!state.initialised);

        // Text that is not a key returns 0 but is still stored.
        QCOMPARE(win_sparkle_set_dsa_pub_pem("not a key"), 0);
        QCOMPARE(state.dsaPubPem, QByteArray("not a key"));

        // Recently checked, so nothing starts; the interval is the longest there is.
        QSettings().setValue(LastCheckKey, QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
        win_sparkle_init();
        QVERIFY(state.initialised);
        // Cleanup removes the agent and clears initialised but keeps configured values such as the
        // version.
        win_sparkle_cleanup();
        QVERIFY(!state.initialised);
        QVERIFY(!UpdateAgent::current());
        QCOMPARE(state.appVersion, QStringLiteral("1.2.3"));
    }

    void interactiveCheck_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("announceLength");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("expected"); // the newest version, or a part of the reason

        // Each row gives one server behaviour and answer for an interactive check, the expected
        // outcome, and either the newest version or a fragment of the reason.
        const int answer = FeedServer::ANSWER;
        const int newer = UpdateCheckResult::UPDATE_AVAILABLE;
        const int upToDate = UpdateCheckResult::UP_TO_DATE;
        const int failed = UpdateCheckResult::FAILED;
        QTest::newRow("newer") << answer << 200 << feed("0.4.0") << true << 10000 << newer << "0.4.0";
        QTest::newRow("newer, numerically")
            << answer << 200 << feed("0.10.0") << true << 10000 << newer << "0.10.0";
        QTest::newRow("same") << answer << 200 << feed("0.3.0") << true << 10000 << upToDate << "0.3.0";
        QTest::newRow("same, fewer parts")
            << answer << 200 << feed("0.3") << true << 10000 << upToDate << "0.3";
        QTest::newRow("older") << answer << 200 << feed("0.2.9") << true << 10000 << upToDate << "0.2.9";
        // Without a Content-Length the body ends when the server closes the connection.
        QTest::newRow("no length announced")
            << answer << 200 << feed("0.4.0") << false << 10000 << newer << "0.4.0";
        QTest::newRow("malformed feed")
            << answer << 200 << feed("0.4.0").left(200) << true << 10000 << failed << "could not be read";
        QTest::newRow("not a feed") << answer << 200 << QByteArray("<html><body>Hello</body></html>") << true
                                    << 10000 << failed << "not an RSS feed";
        QTest::newRow("empty body") << answer << 200 << QByteArray() << true << 10000 << failed
                                    << "could not be read";
        QTest::newRow("404") << answer << 404 << QByteArray("<h1>Not Found</h1>") << true << 10000 << failed
                             << "HTTP status 404";
        // The 2 MiB error page must be reported by its status, not by the body size limit.
        QTest::newRow("404 with a huge page") << answer << 404 << QByteArray(2 * 1024 * 1024, 'x') << true
                                              << 10000 << failed << "HTTP status 404";
        // With SILENT and a 300 ms timeout, the check must give up with a timeout reason well
        // within the 15 s wait.
        QTest::newRow("never answers") << int(FeedServer::SILENT) << 200 << QByteArray() << true << 300
                                       << failed << "did not answer in time";
        QTest::newRow("connection refused") << int(FeedServer::CLOSED) << 200 << QByteArray() << true << 10000
                                            << failed << "could not be reached";
        // A mebibyte of padding after a valid feed pushes the body past 1024 KiB. It must be
        // refused with or without Content-Length, so the limit also holds while the body streams.
        const QByteArray huge = feed("0.4.0") + QByteArray(1024 * 1024, ' ');
        QTest::newRow("oversized, announced")
            << answer << 200 << huge << true << 10000 << failed << "larger than 1024 KiB";
        QTest::newRow("oversized, streamed")
            << answer << 200 << huge << false << 10000 << failed << "larger than 1024 KiB";
    }

    void interactiveCheck()
    {
        QFETCH(int, behaviour);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, announceLength);
        QFETCH(int, timeoutMs);
        QFETCH(int, outcome);
        QFETCH(QString, expected);

        FeedServer server;
        server.setAnswer(status, body, announceLength);
        QVERIFY(server.start(FeedServer::Behaviour(behaviour)));
        // toEncoded gives the percent-encoded form that the C interface takes as bytes.
        win_sparkle_set_appcast_url(server.url().toEncoded().constData());
        updateLayerState().timeoutMs = timeoutMs;

        win_sparkle_check_update_with_ui();
        // The check is already running when the call returns; its result comes later through the
        // event loop.
        QVERIFY(UpdateAgent::current()->isChecking());
        // QTRY runs the event loop while polling, letting the network exchange proceed until one
        // result arrives or 15 s pass.
        QTRY_COMPARE_WITH_TIMEOUT(int(m_ui.results.size()), 1, 15000);

        const UpdateCheckResult &result = m_ui.results.front();
        QCOMPARE(int(result.outcome), outcome);
        QCOMPARE(m_ui.identity, (QStringList{"KXHidDFU", "0.3.0"}));
        if (outcome == UpdateCheckResult::FAILED) {
            QVERIFY2(result.reason.contains(expected), qPrintable(result.reason));
            // A failed check leaves no last-check time, so it does not postpone the next
            // background check.
            QVERIFY(!QSettings().contains(LastCheckKey));
        } else {
            QCOMPARE(result.item.version, expected);
            QCOMPARE(result.item.title, "KXHidDFU " + expected);
            QCOMPARE(result.item.downloadUrl,
                     QUrl("https://update.kxdevices.example/kxhiddfu-" + expected + ".exe"));
            QCOMPARE(result.item.releaseNotesUrl,
                     QUrl("https://update.kxdevices.example/notes/" + expected + ".html"));
            const QDateTime last =
                QDateTime::fromString(QSettings().value(LastCheckKey).toString(), Qt::ISODate);
            // Success stores the current UTC time; 60 s of slack absorbs slow runs.
            QVERIFY(qAbs(last.secsTo(QDateTime::currentDateTimeUtc())) < 60);
        }
        // After the result the agent is idle again and the busy cursor shown during the check is
        // gone.
        QVERIFY(!UpdateAgent::current()->isChecking());
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // Addresses of other kinds are refused before anything is fetched or opened; answers that
    // would lead elsewhere or arrive compressed are refused when they come.
    void refusedAddressesAndAnswers_data()
    {
        QTest::addColumn<QString>("url"); // empty: the server's own
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("reason");

        // The process id in the name keeps runs of the test from sharing one FIFO.
        const QString fifo = QDir::temp().filePath(QStringLiteral("kx-feed-fifo-%1").arg(QCoreApplication::applicationPid()));
        const QString notUsed = "is not used";
        // Rows expecting zero requests must be refused before any connection is made, so the
        // server sees nothing.
        QTest::newRow("file: naming a FIFO") << "file://" + fifo << 200 << QByteArray() << QByteArray() << 0 << notUsed;
        QTest::newRow("ftp:") << "ftp://127.0.0.1/appcast.xml" << 200 << QByteArray() << QByteArray() << 0 << notUsed;
        QTest::newRow("http: beyond the loopback host")
            << "http://update.kxdevices.example/appcast.xml" << 200 << QByteArray() << QByteArray() << 0 << notUsed;
        // "user@" is a marker: the test adds a user name to the server's own URL.
        QTest::newRow("user info") << "user@" << 200 << QByteArray() << QByteArray() << 0 << notUsed;
        QTest::newRow("redirect to http: beyond the loopback host")
            << "" << 302 << QByteArray() << QByteArray("Location: http://update.kxdevices.example/appcast.xml\r\n")
            << 1 << "redirected to an address that is not allowed";
        QTest::newRow("redirect with user info")
            << "" << 302 << QByteArray() << QByteArray("Location: https://update.kxdevices.example@127.0.0.1/a\r\n")
            << 1 << "redirected to an address that is not allowed";
        // Location points back to the same server, so every answer is another redirect; 6 requests
        // are the first plus 5 redirects followed before giving up.
        QTest::newRow("redirect loop")
            << "" << 302 << QByteArray() << QByteArray("Location: /again\r\n") << 6 << "more than 5 redirects";
        // "flood" selects HEADER_FLOOD, whose endless header lines must stop at the 64 KiB header
        // limit.
        QTest::newRow("headers without end") << "flood" << 200 << QByteArray() << QByteArray() << 1
                                             << "headers are longer than 64 KiB";
        QTest::newRow("chunked answer")
            << "" << 200 << QByteArray("5\r\nhello\r\n0\r\n\r\n") << QByteArray("Transfer-Encoding: chunked\r\n")
            << 1 << "unsupported transfer encoding";
        QByteArray deflated = qCompress(feed("0.4.0")).mid(4); // zlib stream without Qt's length prefix
        QTest::newRow("compressed answer") << "" << 200 << deflated << QByteArray("Content-Encoding: deflate\r\n")
                                           << 1 << "compressed (deflate)";
        // 64 MiB of spaces compress to a small body; the reason must still be the compression, not
        // the size.
        QByteArray bomb = qCompress(feed("0.4.0") + QByteArray(64 * 1024 * 1024, ' '), 9).mid(4);
        QTest::newRow("compressed far beyond the limit")
            << "" << 200 << bomb << QByteArray("Content-Encoding: deflate\r\n") << 1 << "compressed (deflate)";
    }

    void refusedAddressesAndAnswers()
    {
        QFETCH(QString, url);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, headers);
        QFETCH(int, requests);
        QFETCH(QString, reason);

        FeedServer server;
        // Content-Length is announced for every row except the chunked one.
        server.setAnswer(status, body, headers.isEmpty() || !headers.contains("chunked"), headers);
        QVERIFY(server.start(url == "flood" ? FeedServer::HEADER_FLOOD : FeedServer::ANSWER));
        QUrl feedUrl = server.url();
        if (url == "user@")
            feedUrl.setUserName("user");
        else if (!url.isEmpty() && url != "flood")
            feedUrl = QUrl(url);
        // Opening a FIFO for reading waits for a writer: a check that tried it would never end.
        const QString fifo = feedUrl.isLocalFile() ? feedUrl.toLocalFile() : QString();
        if (!fifo.isEmpty())
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // The guard removes the FIFO even when a QCOMPARE below returns early.
        const auto removeFifo = qScopeGuard([&] {
            if (!fifo.isEmpty())
                QFile::remove(fifo);
        });
        win_sparkle_set_appcast_url(feedUrl.toEncoded().constData());

        win_sparkle_check_update_with_ui();
        QTRY_COMPARE_WITH_TIMEOUT(int(m_ui.results.size()), 1, 15000);
        const UpdateCheckResult &result = m_ui.results.front();
        QCOMPARE(int(result.outcome), int(UpdateCheckResult::FAILED));
        QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
        QCOMPARE(server.requests(), requests);
        // Every request that went out must ask for the bytes without any content encoding.
        if (requests)
            QVERIFY2(server.lastRequest().contains("\r\nAccept-Encoding: identity\r\n"),
                     server.lastRequest().constData());
    }

    void redirectFollowed()
    {
        FeedServer target;
        target.setAnswer(200, feed("0.4.0"));
        QVERIFY(target.start());
        FeedServer first;
        // The 301 points to a second loopback server, so the redirect target is allowed and both
        // servers get one request.
        first.setAnswer(301, QByteArray("moved"), true, "Location: " + target.url().toEncoded() + "\r\n");
        QVERIFY(first.start());
        win_sparkle_set_appcast_url(first.url().toEncoded().constData());

        win_sparkle_check_update_with_ui();
        QTRY_COMPARE_WITH_TIMEOUT(int(m_ui.results.size()), 1, 15000);
        QCOMPARE(int(m_ui.results.front().outcome), int(UpdateCheckResult::UPDATE_AVAILABLE));
        QCOMPARE(first.requests(), 1);
        QCOMPARE(target.requests(), 1);
        // What goes out: a plain request for the path, with the host, asking for the bytes as they are.
        const QByteArray request = target.lastRequest();
        // The request line uses HTTP/1.0 and the path alone, not the full URL.
        QVERIFY2(request.startsWith("GET /software/kxhiddfu/updates/win/appcast.xml HTTP/1.0\r\n"), request.constData());
        QVERIFY(request.contains("\r\nHost: 127.0.0.1:" + QByteArray::number(target.url().port()) + "\r\n"));
        // The User-Agent is built from the application name and version set in initTestCase.
        QVERIFY(request.contains("\r\nUser-Agent: KXHidDFU/0.3.0\r\n"));
    }

    // Cleanup during a check against a silent server must cancel it: the agent is gone, the cursor
    // restored, and no result reaches the UI even after events run.
    void cleanupCancelsCheck()
    {
        FeedServer server;
        QVERIFY(server.start(FeedServer::SILENT));
        QSignalSpy requested(&server, &FeedServer::requested);
        win_sparkle_set_appcast_url(server.url().toEncoded().constData());

        win_sparkle_check_update_with_ui();
        QVERIFY(QGuiApplication::overrideCursor());
        // Waiting for the request guarantees that the check is in flight when the second call and
        // cleanup come.
        QVERIFY(requested.wait(5000));
        // A second request while one runs does not start another.
        win_sparkle_check_update_with_ui();
        QVERIFY(UpdateAgent::current()->isChecking());

        win_sparkle_cleanup();
        QVERIFY(!UpdateAgent::current());
        QVERIFY(!QGuiApplication::overrideCursor());
        QCoreApplication::processEvents();
        QVERIFY(m_ui.results.empty());
        // The second call sent no second request.
        QCOMPARE(server.requests(), 1);
    }

    void backgroundSchedule_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<qint64>("lastCheckAgo"); // seconds; 0: never checked
        QTest::addColumn<QString>("expected");    // "none", "now" or "later"

        // A check 86400 s ago is due now, and one 600 s ago waits for the rest of the day. A time
        // in the future counts as due rather than as a long wait.
        QTest::newRow("never checked") << true << qint64(0) << "now";
        QTest::newRow("checked an interval ago") << true << qint64(86400) << "now";
        QTest::newRow("checked recently") << true << qint64(600) << "later";
        QTest::newRow("checked in the future") << true << qint64(-3600) << "now";
        QTest::newRow("automatic checks off") << false << qint64(0) << "none";
    }

    void backgroundSchedule()
    {
        QFETCH(bool, automatic);
        QFETCH(qint64, lastCheckAgo);
        QFETCH(QString, expected);

        if (lastCheckAgo != 0)
            QSettings().setValue(
                LastCheckKey, QDateTime::currentDateTimeUtc().addSecs(-lastCheckAgo).toString(Qt::ISODate));
        win_sparkle_set_appcast_url("http://127.0.0.1:9/appcast.xml");
        win_sparkle_set_automatic_check_for_updates(automatic ? 1 : 0);
        // The 60 s start-up delay keeps the check from starting while the schedule is read.
        updateLayerState().backgroundDelayMs = 60000;
        win_sparkle_init();

        // "now" means after the start-up delay; the timer is coarse (up to 5% late).
        const int wait = UpdateAgent::current()->msUntilBackgroundCheck();
        if (expected == "none")
            QCOMPARE(wait, -1);
        else if (expected == "now")
            QVERIFY2(wait >= 0 && wait <= 63000, qPrintable(QString::number(wait)));
        else
            QVERIFY2(wait > 63000 && wait <= 86400 * 1000, qPrintable(QString::number(wait)));

        // Turning automatic checks off later disarms the schedule.
        win_sparkle_set_automatic_check_for_updates(0);
        QCOMPARE(UpdateAgent::current()->msUntilBackgroundCheck(), -1);
        QVERIFY(!UpdateAgent::current()->isChecking());
    }

    void backgroundCheck_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<bool>("recorded");

        QTest::newRow("newer: dialog") << 200 << feed("0.4.0") << true << true;
        QTest::newRow("same: silent") << 200 << feed("0.3.0") << false << true;
        QTest::newRow("older: silent") << 200 << feed("0.1.0") << false << true;
        QTest::newRow("404: silent, retried later") << 404 << QByteArray() << false << false;
        QTest::newRow("malformed: silent, retried later") << 200 << QByteArray("<rss>") << false << false;
    }

    // backgroundDelayMs is 0 from init, so the background check starts right after
    // win_sparkle_init and the spy sees it finish.
    void backgroundCheck()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, dialog);
        QFETCH(bool, recorded);

        FeedServer server;
        server.setAnswer(status, body);
        QVERIFY(server.start());
        win_sparkle_set_appcast_url(server.url().toEncoded().constData());
        win_sparkle_set_automatic_check_for_updates(1);
        win_sparkle_init();

        UpdateAgent *agent = UpdateAgent::current();
        QVERIFY(agent);
        QSignalSpy finished(agent, &UpdateAgent::checkFinished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        QVERIFY(!QGuiApplication::overrideCursor());
        // In the background only a newer version reaches the UI; the other outcomes stay silent.
        QCOMPARE(int(m_ui.results.size()), dialog ? 1 : 0);
        QCOMPARE(QSettings().contains(LastCheckKey), recorded);
        // The next background check waits: a day after a success, an hour after a failure.
        const int next = agent->msUntilBackgroundCheck();
        // 86000 s and 3500 s leave slack below a day (86400 s) and an hour (3600 s) for time spent
        // in the test.
        QVERIFY2(next > (recorded ? 86000 : 3500) * 1000, qPrintable(QString::number(next)));
        QCOMPARE(server.requests(), 1);
    }

    // A background check stuck on a silent server must not block an interactive check, whose
    // result comes from the second server.
    void interactiveCheckReplacesBackgroundCheck()
    {
        FeedServer slow;
        QVERIFY(slow.start(FeedServer::SILENT));
        QSignalSpy requested(&slow, &FeedServer::requested);
        win_sparkle_set_appcast_url(slow.url().toEncoded().constData());
        win_sparkle_set_automatic_check_for_updates(1);
        win_sparkle_init();
        QVERIFY(requested.wait(5000));

        FeedServer server;
        server.setAnswer(200, feed("0.3.0"));
        QVERIFY(server.start());
        win_sparkle_set_appcast_url(server.url().toEncoded().constData());
        win_sparkle_check_update_with_ui();
        QTRY_COMPARE_WITH_TIMEOUT(int(m_ui.results.size()), 1, 10000);
        QCOMPARE(int(m_ui.results.front().outcome), int(UpdateCheckResult::UP_TO_DATE));
    }

    // The application's updater on the real layer and its own dialogs, as the Help menu uses it.
    void updaterShowsAnswer()
    {
        FeedServer server;
        server.setAnswer(200, feed("0.4.0"));
        QVERIFY(server.start());
        QSettings().setValue("Updates/Auto", false);
        // Without the recording UI the result goes to the layer's own dialogs, which
        // visibleMessageBox finds.
        updateLayerState().ui = nullptr;

        auto updater = std::make_unique<SparkleUpdater>(server.url().toString());
        QVERIFY(updateLayerState().dsaPubPem.startsWith("-----BEGIN PUBLIC KEY-----"));
        // Updates/Auto was stored as false before construction, so no background check is
        // scheduled.
        QCOMPARE(UpdateAgent::current()->msUntilBackgroundCheck(), -1);
        updater->checkForUpdates();
        QMessageBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = visibleMessageBox()), 10000);
        QVERIFY2(box->text().contains("A new version of KXHidDFU is available: 0.4.0 (you have 0.3.0)."),
                 qPrintable(box->text()));
        QPointer<QMessageBox> watched = box;
        // Destroying the updater must delete the open dialog, which the QPointer shows by turning
        // null, and remove the agent.
        updater.reset();
        QVERIFY(!watched);
        QVERIFY(!UpdateAgent::current());
    }

    void dialogs()
    {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");

        UpdateCheckResult newer;
        newer.outcome = UpdateCheckResult::UPDATE_AVAILABLE;
        // Markup and & in the title must appear escaped in the rich text, and the & in the link's
        // query becomes &amp; in the href.
        newer.item.title = QStringLiteral("<b>Big</b> & co");
        newer.item.version = newer.item.displayVersion = QStringLiteral("0.4.0");
        newer.item.releaseNotesUrl = QUrl(QStringLiteral("https://update.kxdevices.example/notes?a=1&b=2"));
        newer.item.downloadUrl = QUrl(QStringLiteral("https://update.kxdevices.example/kxhiddfu-0.4.0.exe"));

        UpdateDialogs dialogs;
        dialogs.showResult(newer, QStringLiteral("KXHidDFU"), QStringLiteral("0.3.0"));
        QPointer<QMessageBox> box = dialogs.dialog();
        QVERIFY(box && box->isVisible());
        QVERIFY2(box->text().contains("&lt;b&gt;Big&lt;/b&gt; &amp; co"), qPrintable(box->text()));
        QVERIFY(box->text().contains("href=\"https://update.kxdevices.example/notes?a=1&amp;b=2\""));
        QVERIFY(box->text().contains("0.4.0 (you have 0.3.0)"));
        // Where the link leads, and that nothing is installed or verified here.
        QVERIFY2(box->informativeText().contains("Download opens update.kxdevices.example in your web browser"),
                 qPrintable(box->informativeText()));
        QVERIFY(box->informativeText().contains("installs nothing"));
        QVERIFY(box->informativeText().contains("does not check the download's signature"));
        QAbstractButton *download = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == QLatin1String("Download"))
                download = button;
        }
        QVERIFY(download);
        // Download hands exactly the download URL to the handler; QTRY_VERIFY then runs the event
        // loop until the box is deleted.
        download->click();
        QCOMPARE(catcher.urls, QList<QUrl>{newer.item.downloadUrl});
        QTRY_VERIFY(!box);

        UpdateCheckResult failed;
        failed.reason = QStringLiteral("The update feed could not be read: <b>bad</b>");
        dialogs.showResult(failed, QStringLiteral("KXHidDFU"), QStringLiteral("0.3.0"));
        box = dialogs.dialog();
        QVERIFY(box && box->isVisible());
        // A failure reason is shown as plain text, so markup in it appears literally.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QVERIFY(box->text().contains(failed.reason));

        // A new answer replaces the open box: one dialog at a time.
        UpdateCheckResult same;
        same.outcome = UpdateCheckResult::UP_TO_DATE;
        dialogs.showResult(same, QStringLiteral("KXHidDFU"), QStringLiteral("0.3.0"));
        // Showing a new result deletes the previous box, so only one dialog exists at a time.
        QVERIFY(!box);
        QVERIFY(dialogs.dialog()->isVisible());
        QCOMPARE(dialogs.dialog()->text(), QStringLiteral("KXHidDFU 0.3.0 is up to date."));

        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

private:
    RecordingUi m_ui;
};

// A full QApplication is needed here for message boxes and the override cursor, unlike the
// GUI-less test mains.
QTEST_MAIN(TestUpdateLayer)
#include "tst_updatelayer.moc"
