/*
 * Tests the icon font wrapper: glyph lookup by name, the parsing rules of the codepoints text, the
 * colour a glyph is drawn in for each icon mode and state, the glyph's pixel size, and behaviour
 * with a missing font. initTestCase gives the palette distinct button-text colours, so a drawn
 * pixel shows which source chose its colour. Tests that change the shared instance's on colour or
 * base colour put it back right after making their icon, which the next test checks.
 */
#include "codepoints.h"
#include "qfonticonengine.h"
#include "qmaterialicon.h"

#include <QApplication>
#include <QPainter>
#include <QToolButton>
#include <QtTest>

using Codepoints = QHash<QString, uint>;
// Lets the hash alias serve as a QTest data column.
Q_DECLARE_METATYPE(Codepoints)
Q_DECLARE_METATYPE(QIcon::Mode)
Q_DECLARE_METATYPE(QIcon::State)

static const QColor Base(200, 30, 30);
// Each colour differs from the others, so the colour of a drawn pixel names exactly one source.
static const QColor OnColour(30, 30, 200);
static const QColor DisabledText(40, 180, 40);
static const QColor ActiveText(150, 100, 20);

// The colour the glyph was drawn in: that of its fully opaque pixels (the edges are blended).
static QColor glyphColour(const QImage &image)
{
    // Scans row by row and returns the first fully opaque pixel. It returns an invalid QColor for
    // a blank image, which compares unequal to any expected colour.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                return image.pixelColor(x, y);
    return QColor();
}

// Compares rgb(), which is always opaque, so pixels that differ only in alpha still match.
static bool hasColour(const QImage &image, const QColor &colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                return true;
    return false;
}

// True when every pixel is fully transparent, and also for an empty image.
static bool isBlank(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

class TestMaterialIcon : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void namesAndIcons();
    void parseCodepoints_data();
    void parseCodepoints();
    void colourByModeAndState_data();
    void colourByModeAndState();
    void disabledToolButton();
    void pixelSize_data();
    void pixelSize();
    void missingFontGivesNullIcons();
};

// Inactive is given the same colour as Active, so the expected colour does not depend on whether
// the window has focus. A missing font would void every later test, so it is checked here.
void TestMaterialIcon::initTestCase()
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, DisabledText);
    palette.setColor(QPalette::Active, QPalette::ButtonText, ActiveText);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, ActiveText);
    QApplication::setPalette(palette);
    QVERIFY(QMaterialIcon::instance()->isLoaded());
    QVERIFY(!QMaterialIcon::instance()->families().isEmpty());
}

void TestMaterialIcon::namesAndIcons()
{
    QMaterialIcon *icons = QMaterialIcon::instance();
    QCOMPARE(icons, QMaterialIcon::instance());
    bool found = false;
    // An unknown name gives 0 and clears `found`; known names set it.
    QCOMPARE(icons->codepoint("autorenew", &found), 0xe863u);
    QVERIFY(found);
    QCOMPARE(icons->codepoint("launch", &found), 0xe895u);
    QVERIFY(found);
    // The page's other glyphs are there too.
    for (const char *name : {"system_update_alt", "sd_storage", "memory"}) {
        icons->codepoint(name, &found);
        QVERIFY2(found, name);
    }
    QCOMPARE(icons->codepoint("no_such_glyph", &found), 0u);
    QVERIFY(!found);

    const QIcon known = icons->icon("launch");
    QVERIFY(!known.isNull());
    QVERIFY(!isBlank(known.pixmap(24, 24).toImage()));
    // Unknown names are not null icons (the button keeps its icon space); they just draw nothing.
    const QIcon unknown = icons->icon("no_such_glyph");
    QVERIFY(!unknown.isNull());
    QVERIFY(isBlank(unknown.pixmap(24, 24).toImage()));

    // A detached copy (QIcon clones the engine) draws the same.
    QIcon copy = known;
    // Adding a pixmap makes the copy detach from `known`, yet it must draw the launch glyph
    // identically.
    copy.addPixmap(QPixmap(4, 4));
    QCOMPARE(copy.pixmap(24, 24).toImage(), known.pixmap(24, 24).toImage());
}

// A line counts only with exactly two whitespace-separated fields, and other lines are dropped. A
// second field that is not hex still keeps the name, with 0. Repeated names keep the last value.
// CR/LF endings, blank lines, empty input and binary input all parse without error.
void TestMaterialIcon::parseCodepoints_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Codepoints>("expected");
    QTest::newRow("two lines") << QByteArray("autorenew e863\nlaunch e895\n")
                               << Codepoints{{"autorenew", 0xe863}, {"launch", 0xe895}};
    QTest::newRow("blanks around and between")
        << QByteArray("   launch    e895  \n") << Codepoints{{"launch", 0xe895}};
    QTest::newRow("carriage returns")
        << QByteArray("launch e895\r\nmemory e322\r\n") << Codepoints{{"launch", 0xe895}, {"memory", 0xe322}};
    QTest::newRow("one field") << QByteArray("launch\nmemory e322\n") << Codepoints{{"memory", 0xe322}};
    QTest::newRow("three fields") << QByteArray("launch e895 extra\nmemory e322\n")
                                  << Codepoints{{"memory", 0xe322}};
    QTest::newRow("not hexadecimal") << QByteArray("launch xyz\n") << Codepoints{{"launch", 0}};
    QTest::newRow("name twice, last wins")
        << QByteArray("launch e000\nlaunch e895\n") << Codepoints{{"launch", 0xe895}};
    QTest::newRow("blank lines in between") << QByteArray("\n\nlaunch e895\n\n\nmemory e322")
                                            << Codepoints{{"launch", 0xe895}, {"memory", 0xe322}};
    QTest::newRow("empty") << QByteArray() << Codepoints{};
    QTest::newRow("binary garbage") << QByteArray("\0\xff\xfe \x01\n", 6) << Codepoints{};
}

void TestMaterialIcon::parseCodepoints()
{
    QFETCH(QByteArray, text);
    QFETCH(Codepoints, expected);
    QCOMPARE(::parseCodepoints(text), expected);
}

void TestMaterialIcon::colourByModeAndState_data()
{
    QTest::addColumn<QColor>("colour"); // of the icon; invalid: none of its own
    QTest::addColumn<QIcon::Mode>("mode");
    QTest::addColumn<QIcon::State>("state");
    QTest::addColumn<QColor>("onColour");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("normal") << Base << QIcon::Normal << QIcon::Off << OnColour << Base;
    QTest::newRow("normal, on") << Base << QIcon::Normal << QIcon::On << OnColour << OnColour;
    QTest::newRow("normal, on, no on colour") << Base << QIcon::Normal << QIcon::On << QColor() << Base;
    QTest::newRow("active, on") << Base << QIcon::Active << QIcon::On << OnColour << OnColour;
    QTest::newRow("disabled, on") << Base << QIcon::Disabled << QIcon::On << OnColour << DisabledText;
    QTest::newRow("selected") << Base << QIcon::Selected << QIcon::Off << OnColour << ActiveText;
    // The page's icons: no colour given, base at its default, so the palette decides (the dark
    // theme's light button text).
    QTest::newRow("default colour") << QColor() << QIcon::Normal << QIcon::Off << QColor() << ActiveText;
}

// The on colour is set only while the icon is made and cleared before drawing. The icon must
// therefore keep the on colour it was built with.
void TestMaterialIcon::colourByModeAndState()
{
    QFETCH(QColor, colour);
    QFETCH(QIcon::Mode, mode);
    QFETCH(QIcon::State, state);
    QFETCH(QColor, onColour);
    QFETCH(QColor, expected);

    QMaterialIcon *icons = QMaterialIcon::instance();
    // The base colour must be at its default, so a test that changed it has restored it.
    QVERIFY(!icons->base().isValid());
    icons->setOnColor(onColour);
    const QIcon icon = icons->icon("launch", colour);
    icons->setOnColor(QColor());
    QCOMPARE(glyphColour(icon.pixmap(QSize(32, 32), mode, state).toImage()), expected);
}

// A disabled button shows the palette's disabled text colour whatever the base colour is.
void TestMaterialIcon::disabledToolButton()
{
    QMaterialIcon *icons = QMaterialIcon::instance();
    // The base is restored right after the icon is made, so the icon keeps Base while the shared
    // instance does not.
    const QColor previousBase = icons->base();
    icons->setBase(Base);
    QToolButton button;
    button.setIcon(icons->icon("memory"));
    icons->setBase(previousBase);
    button.setIconSize(QSize(24, 24));
    button.resize(40, 40);

    QImage enabled(button.size(), QImage::Format_ARGB32);
    // White is none of the test colours, so the background cannot produce a false match.
    enabled.fill(Qt::white);
    button.render(&enabled);
    QVERIFY(hasColour(enabled, Base));
    QVERIFY(!hasColour(enabled, DisabledText));

    button.setEnabled(false);
    QImage disabled(button.size(), QImage::Format_ARGB32);
    disabled.fill(Qt::white);
    button.render(&disabled);
    QVERIFY(hasColour(disabled, DisabledText));
    QVERIFY(!hasColour(disabled, Base));
}

void TestMaterialIcon::pixelSize_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("pixels");
    QTest::newRow("24") << 24 << 19;
    QTest::newRow("16") << 16 << 13;
    QTest::newRow("32") << 32 << 26;
}

// The engine's drawing equals the glyph drawn by hand at 0.8 of the height, and differs from it one
// pixel larger.
void TestMaterialIcon::pixelSize()
{
    QFETCH(int, side);
    QFETCH(int, pixels);
    QCOMPARE(QFontIconEngine::pixelSizeFor(side), pixels);

    const QString family = QMaterialIcon::instance()->families().first();
    // The launch glyph's codepoint, as checked in namesAndIcons.
    const uint launch = 0xe895;
    auto byHand = [&](int pixelSize) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        QFont font(family);
        font.setPixelSize(pixelSize);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, QString::fromUcs4(&launch, 1));
        return pixmap.toImage();
    };
    QFontIconEngine engine(family, launch, Qt::black);
    const QImage drawn = engine.pixmap(QSize(side, side), QIcon::Normal, QIcon::Off).toImage();
    QCOMPARE(drawn, byHand(pixels));
    // One pixel larger must change the image, which shows the size is matched exactly.
    QVERIFY(drawn != byHand(pixels + 1));

    // A clone must draw the same image as the engine it was cloned from.
    QScopedPointer<QIconEngine> clone(engine.clone());
    QCOMPARE(clone->pixmap(QSize(side, side), QIcon::Normal, QIcon::Off).toImage(), drawn);
}

// A separate instance built from a font path that does not load. Every icon, even for a known
// name, is null, and every lookup fails.
void TestMaterialIcon::missingFontGivesNullIcons()
{
    QMaterialIcon icons(":/qtmf/no_such_font.ttf", ":/qtmf/src_v48/codepoints");
    QVERIFY(!icons.isLoaded());
    QVERIFY(icons.families().isEmpty());
    QVERIFY(icons.icon("launch").isNull());
    QVERIFY(icons.icon("no_such_glyph").isNull());
    bool found = true;
    QCOMPARE(icons.codepoint("launch", &found), 0u);
    QVERIFY(!found);
}

QTEST_MAIN(TestMaterialIcon)
#include "tst_qmaterialicon.moc"
