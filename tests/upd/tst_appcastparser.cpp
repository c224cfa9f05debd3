// The appcast parser and the version comparison: pure functions over bytes from outside.
#include "appcastparser.h"
#include "updatecheck.h"
#include "versionnumber.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// Wraps item markup in an RSS 2.0 document with a channel and the sparkle prefix declared, so
// items can use sparkle:version; the channel's own title is never an item title.
QByteArray rss(const QByteArray &items)
{
    return "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" xmlns:sparkle=\"urn:example:appcast\">"
           "<channel><title>KXHidDFU</title>" +
           items + "</channel></rss>\n";
}

// Builds one item titled "Release <version>" whose enclosure carries the version as an attribute;
// the default download link is https, which the link rules accept.
QByteArray item(const QByteArray &version, const QByteArray &url = "https://h.example/setup.exe")
{
    return "<item><title>Release " + version + "</title><enclosure url=\"" + url + "\" sparkle:version=\"" +
           version + "\" length=\"1\" type=\"application/octet-stream\"/></item>";
}

} // namespace

class TestAppcastParser : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<QString>("version"); // empty: the parse fails
        QTest::addColumn<QString>("detail");  // the title, or a part of the error

        // For accepted rows detail is compared with the newest item's title. For failing rows it
        // only has to appear in the error text, so a short part like "line" just requires that
        // word.
        QTest::newRow("one item") << rss(item("0.4.0")) << "0.4.0"
                                  << "Release 0.4.0";
        // 0.10.0 is neither first nor last and is textually smaller than 0.9.1, so the parser must
        // compare every item numerically.
        QTest::newRow("newest by number, not by order")
            << rss(item("0.4.0") + item("0.10.0") + item("0.9.1")) << "0.10.0"
            << "Release 0.10.0";
        QTest::newRow("version as element")
            << rss("<item><title>T</title><sparkle:version>1.2</sparkle:version>"
                   "<enclosure url=\"https://h.example/a.exe\"/></item>")
            << "1.2"
            << "T";
        // The prefix u is bound to a different namespace URI and the version is still read, so
        // only the local name version matters.
        QTest::newRow("any namespace prefix")
            << QByteArray("<rss xmlns:u=\"urn:x\"><channel><item><title>T</title>"
                          "<enclosure url=\"https://h.example/a\" u:version=\"2.0\"/></item></channel></rss>")
            << "2.0"
            << "T";
        QTest::newRow("item without version skipped")
            << rss("<item><title>X</title><enclosure url=\"https://h.example/x\"/></item>" + item("0.3.1"))
            << "0.3.1"
            << "Release 0.3.1";
        // 9.0-beta would rank highest but is not a version number, so that item is dropped instead
        // of failing the whole feed.
        QTest::newRow("version with letters skipped") << rss(item("9.0-beta") + item("0.3.1")) << "0.3.1"
                                                      << "Release 0.3.1";
        // Link rules apply per item: a file: enclosure drops its item even though 9.0 is the
        // highest version.
        QTest::newRow("local file enclosure skipped")
            << rss(item("9.0", "file:///etc/passwd") + item("0.3.1")) << "0.3.1"
            << "Release 0.3.1";
        // When every item is dropped the parse fails, with an error about the missing usable
        // release.
        QTest::newRow("only unusable items") << rss(item("1.0", "javascript:alert(1)")) << ""
                                             << "no release with a version number";
        QTest::newRow("no items") << rss("") << ""
                                  << "no release";
        QTest::newRow("no channel") << QByteArray("<rss version=\"2.0\"/>") << ""
                                    << "no channel";
        QTest::newRow("other root") << QByteArray("<feed><entry/></feed>") << ""
                                    << "not an RSS feed";
        QTest::newRow("empty") << QByteArray() << ""
                               << "line";
        QTest::newRow("truncated") << rss(item("0.4.0")).left(120) << ""
                                   << "line";
        QTest::newRow("mismatched tags") << QByteArray("<rss><channel></rss></channel>") << ""
                                         << "line 1";
        QTest::newRow("text after the root") << rss(item("0.4.0")) + "junk"
                                             << ""
                                             << "line";
        // An undeclared prefix is an XML namespace error, so it fails the whole document instead
        // of skipping the item.
        QTest::newRow("undeclared prefix")
            << QByteArray("<rss><channel><item><enclosure url=\"https://h.example/a\" x:version=\"2\"/>"
                          "</item></channel></rss>")
            << ""
            << "line";
        // The nested entity definitions must be refused with an error that names the document type
        // declaration.
        QTest::newRow("entity bomb") << QByteArray(
                                            "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">"
                                            "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><rss><channel>"
                                            "<item><title>&b;</title></item></channel></rss>")
                                     << ""
                                     << "document type declaration";
        QTest::newRow("undeclared entity") << rss("<item><title>&foo;</title></item>") << ""
                                           << "line";
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe<rss>\x01", 8) << ""
                                << "line";
    }

    void parse()
    {
        QFETCH(QByteArray, feed);
        QFETCH(QString, version);
        QFETCH(QString, detail);

        const AppcastParseResult result = parseAppcast(feed);
        // An empty version column doubles as the failure flag: ok is expected exactly when a
        // version is given.
        QCOMPARE(result.ok, !version.isEmpty());
        if (!result.ok) {
            QVERIFY2(result.error.contains(detail), qPrintable(result.error));
            return;
        }
        QCOMPARE(result.newest.version, version);
        QCOMPARE(result.newest.title, detail);
        // Every accepted download link has an http or https scheme; startsWith("http") admits
        // both.
        QVERIFY(result.newest.downloadUrl.scheme().startsWith("http"));
    }

    // The 0.5 item wins, so only its fields are used: its javascript: release-notes link is
    // refused and left empty, and without shortVersionString, displayVersion falls back to the
    // version.
    void fieldsOfTheNewestItem()
    {
        const QByteArray feed =
            rss("<item><title>  KXHidDFU\n 0.4.0  </title>"
                "<sparkle:releaseNotesLink> https://h.example/notes.html "
                "</sparkle:releaseNotesLink>"
                "<enclosure url=\"https://h.example/kxhiddfu-0.4.0.exe\" "
                "sparkle:version=\"0.4.0.17\" sparkle:shortVersionString=\"0.4\"/></item>"
                "<item><sparkle:releaseNotesLink>javascript:alert(1)</sparkle:releaseNotesLink>"
                "<enclosure url=\"https://h.example/b\" sparkle:version=\"0.5\"/></item>");
        AppcastParseResult result = parseAppcast(feed);
        QVERIFY(result.ok);
        QCOMPARE(result.newest.version, QStringLiteral("0.5"));
        QCOMPARE(result.newest.displayVersion, QStringLiteral("0.5"));
        QVERIFY(result.newest.releaseNotesUrl.isEmpty());
        QCOMPARE(result.newest.downloadUrl, QUrl("https://h.example/b"));

        // Renaming 0.5 to 0.3 makes the first item newest. Its title's leading, trailing and inner
        // whitespace (including the newline) collapse to single spaces, and shortVersionString
        // becomes displayVersion.
        result = parseAppcast(QByteArray(feed).replace("0.5", "0.3"));
        QVERIFY(result.ok);
        QCOMPARE(result.newest.title, QStringLiteral("KXHidDFU 0.4.0"));
        QCOMPARE(result.newest.version, QStringLiteral("0.4.0.17"));
        QCOMPARE(result.newest.displayVersion, QStringLiteral("0.4"));
        QCOMPARE(result.newest.releaseNotesUrl, QUrl("https://h.example/notes.html"));
        QCOMPARE(result.newest.downloadUrl, QUrl("https://h.example/kxhiddfu-0.4.0.exe"));
    }

    void links_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("allowed");

        QTest::newRow("https") << "https://h.example/a.exe" << true;
        QTest::newRow("https with port") << "https://h.example:8443/a.exe" << true;
        QTest::newRow("http") << "http://h.example/a.exe" << false;
        // Plain http is accepted only for loopback hosts: any 127.x.x.x address, localhost and
        // ::1. A name that merely begins with localhost is refused.
        QTest::newRow("http on 127.0.0.1") << "http://127.0.0.1:8080/a.exe" << true;
        QTest::newRow("http on 127.1.2.3") << "http://127.1.2.3/a.exe" << true;
        QTest::newRow("http on localhost") << "http://localhost/a.exe" << true;
        QTest::newRow("http on ::1") << "http://[::1]/a.exe" << true;
        QTest::newRow("http on a name under localhost") << "http://localhost.h.example/a.exe" << false;
        // Any user info, even empty, is refused; in this row the real host is evil.example and
        // h.example is only the user name. A percent-encoded @ in the path is not user info.
        QTest::newRow("user info") << "https://h.example@evil.example/a.exe" << false;
        QTest::newRow("user and password") << "https://u:p@h.example/a.exe" << false;
        QTest::newRow("empty user info") << "https://@h.example/a.exe" << false;
        QTest::newRow("encoded @ in the path") << "https://h.example/a%40b.exe" << true;
        QTest::newRow("file") << "file:///tmp/fifo" << false;
        QTest::newRow("ftp") << "ftp://h.example/a.exe" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("relative") << "/a.exe" << false;
        QTest::newRow("no host") << "https:///a.exe" << false;
    }

    // The same rule for the download link (an item without one is skipped) and the release notes
    // (left out when refused).
    void links()
    {
        QFETCH(QString, link);
        QFETCH(bool, allowed);
        // The link goes into an XML attribute and element text, so it is escaped first; a raw & or
        // quote would break the XML itself.
        const QByteArray escaped = link.toHtmlEscaped().toUtf8();

        // A refused download link leaves the only item unusable, so the whole parse fails exactly
        // when the link is refused.
        AppcastParseResult result = parseAppcast(rss(item("0.4.0", escaped)));
        QCOMPARE(result.ok, allowed);
        if (allowed)
            QCOMPARE(result.newest.downloadUrl, QUrl(link));

        // The release-notes link never decides acceptance: the feed parses either way and a
        // refused link only leaves releaseNotesUrl empty.
        result = parseAppcast(rss("<item><sparkle:releaseNotesLink>" + escaped +
                                  "</sparkle:releaseNotesLink><enclosure url=\"https://h.example/a.exe\" "
                                  "sparkle:version=\"0.4.0\"/></item>"));
        QVERIFY(result.ok);
        QCOMPARE(result.newest.releaseNotesUrl, allowed ? QUrl(link) : QUrl());
    }

    // Every cut of a good feed and random damage to it give an answer, never a crash or a hang.
    void damagedFeedsNeverCrash()
    {
        const QByteArray good = rss(item("0.4.0") + item("0.4.1"));
        // complete is the index just past "</rss>" (6 characters), so only prefixes reaching that
        // far are well-formed; the trailing newline is optional.
        const int complete = good.indexOf("</rss>") + 6;
        for (int n = 0; n < good.size(); ++n) {
            const AppcastParseResult result = parseAppcast(good.left(n));
            // The prefix length is printed on failure to locate the cut that misbehaved.
            QVERIFY2(result.ok == (n >= complete), qPrintable(QString::number(n)));
            QVERIFY(result.ok || !result.error.isEmpty());
        }
        // A fixed seed repeats the same 2000 rounds of one to four random byte overwrites on every
        // run, since bounded(4) yields 0 to 3.
        QRandomGenerator random(7);
        for (int round = 0; round < 2000; ++round) {
            QByteArray damaged = good;
            for (int flips = 1 + random.bounded(4); flips > 0; --flips)
                damaged[random.bounded(damaged.size())] = char(random.bounded(256));
            const AppcastParseResult result = parseAppcast(damaged);
            // Damage may leave a feed that still parses, so the only demand is an error text
            // whenever parsing fails.
            QVERIFY(result.ok || !result.error.isEmpty());
        }
    }

    void evaluate_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<int>("outcome");

        // UP_TO_DATE covers both the same and an older offered version. A running build that is
        // not a version number, like dev, counts any valid offer as newer.
        const int newer = UpdateCheckResult::UPDATE_AVAILABLE;
        const int same = UpdateCheckResult::UP_TO_DATE;
        QTest::newRow("newer patch") << "0.3.0"
                                     << "0.3.1" << newer;
        QTest::newRow("same") << "0.3.0"
                              << "0.3.0" << same;
        QTest::newRow("older") << "0.3.0"
                               << "0.2.99" << same;
        QTest::newRow("running build is no version") << "dev"
                                                     << "0.1" << newer;
    }

    void evaluate()
    {
        QFETCH(QString, running);
        QFETCH(QString, offered);
        QFETCH(int, outcome);
        // The offered version goes into one item, and the running version is compared with it
        // through the whole feed path.
        QCOMPARE(int(evaluateFeed(rss(item(offered.toLatin1())), running).outcome), outcome);
    }

    void compare_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");

        QTest::newRow("equal") << "0.3.0"
                               << "0.3.0" << 0;
        QTest::newRow("missing parts are 0") << "0.3"
                                             << "0.3.0.0" << 0;
        QTest::newRow("numeric, not textual") << "0.10"
                                              << "0.9" << 1;
        QTest::newRow("major wins") << "1.0.0"
                                    << "0.99.99" << 1;
        QTest::newRow("patch") << "0.3.0"
                               << "0.3.1" << -1;
        // Leading zeros do not count: 007 equals 7 and 1 equals 01.
        QTest::newRow("leading zeros") << "007.1"
                                       << "7.01" << 0;
        // Parts too long for 64 bits must still compare; here 22 digits beat 21 digits, and equal
        // lengths differ in the last digit.
        QTest::newRow("beyond 64 bits") << "123456789012345678901234567890"
                                        << "123456789012345678901234567891" << -1;
        QTest::newRow("longer number is larger") << "1000000000000000000000"
                                                 << "999999999999999999999" << 1;
    }

    void compare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(compareVersions(a, b), expected);
        // Swapping the arguments must negate the result, so the comparison must be antisymmetric
        // and return exactly -1, 0 or 1.
        QCOMPARE(compareVersions(b, a), -expected);
    }

    void versionNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");

        // A version is one or more parts of digits joined by single dots, with nothing else; empty
        // parts, letters and spaces are refused.
        QTest::newRow("one part") << "7" << true;
        QTest::newRow("three parts") << "0.3.0" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("trailing dot") << "1." << false;
        QTest::newRow("leading dot") << ".1" << false;
        QTest::newRow("double dot") << "1..2" << false;
        QTest::newRow("suffix") << "1.2a" << false;
        QTest::newRow("space") << "1. 2" << false;
        // Digits from other scripts are refused, so only ASCII digits form a version part.
        QTest::newRow("other digits") << QString::fromUtf8("\xd9\xa1.2") << false;
    }

    void versionNumber()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(isVersionNumber(text), valid);
    }
};

QTEST_GUILESS_MAIN(TestAppcastParser)
#include "tst_appcastparser.moc"
