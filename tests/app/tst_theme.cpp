/*
 * Checks the theme code: how the system's light-theme value maps to dark, that --ignore-dark
 * leaves the look untouched, and the palette, tooltip style sheet and style that a dark preference
 * applies. Slots run in declaration order and share the application's palette, style and style
 * sheet. For that reason ignoreDarkChangesNothing must come before darkLook, which leaves the dark
 * palette and style in place.
 */
#include "parsecommandline.h"
#include "theme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QStyle>
#include <QtTest>

// The two enums are registered so they can serve as test data columns and be read with QFETCH.
Q_DECLARE_METATYPE(QPalette::ColorGroup)
Q_DECLARE_METATYPE(QPalette::ColorRole)

namespace {

// Parses the arguments as the program's command line and applies the theme from the result; if
// parsing fails, the failure is recorded and the theme is not applied.
void applyThemeWith(const QStringList &args)
{
    QCommandLineParser parser;
    QVERIFY(parseCommandLine(parser, args));
    applyTheme(parser);
}

} // namespace

class TestTheme : public QObject {
    Q_OBJECT

private slots:
    void systemValue_data();
    void systemValue();
    void ignoreDarkChangesNothing();
    void darkLook_data();
    void darkLook();
};

void TestTheme::systemValue_data()
{
    QTest::addColumn<QVariant>("appsUseLightTheme");
    QTest::addColumn<bool>("dark");

    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("light") << QVariant(1) << false;
    // Only the number 0 means dark; 1, the unexpected 2, a string and an absent value all give
    // light.
    QTest::newRow("dark") << QVariant(0) << true;
    QTest::newRow("unexpected number") << QVariant(2) << false;
    QTest::newRow("not a number") << QVariant("dark") << false;
}

void TestTheme::systemValue()
{
    QFETCH(QVariant, appsUseLightTheme);
    // QTEST compares the result with the row's dark column.
    QTEST(darkFromLightThemeValue(appsUseLightTheme), "dark");
}

void TestTheme::ignoreDarkChangesNothing()
{
    // The preference is set to dark first, so only the option can explain an unchanged look.
    setDarkThemePreference(true);
    const QPalette palette = QApplication::palette();
    const QString style = QApplication::style()->objectName();
    const QString styleSheet = qApp->styleSheet();

    applyThemeWith({"--ignore-dark"});

    QVERIFY(!isDarkTheme());
    QCOMPARE(QApplication::palette(), palette);
    QCOMPARE(QApplication::style()->objectName(), style);
    QCOMPARE(qApp->styleSheet(), styleSheet);
}

void TestTheme::darkLook_data()
{
    QTest::addColumn<QPalette::ColorGroup>("group");
    QTest::addColumn<QPalette::ColorRole>("role");
    QTest::addColumn<QColor>("colour");

    // Base at 25, 25, 25 is darker than the 53 grey of windows and buttons; tooltips, links and
    // highlights share one blue.
    const QColor dark(53, 53, 53), blue(42, 130, 218), grey(128, 128, 128);
    const struct {
        QPalette::ColorRole role;
        QColor colour;
        const char *name;
    } everyGroup[] = {
        {QPalette::Window, dark, "Window"},
        {QPalette::WindowText, Qt::white, "WindowText"},
        {QPalette::Base, QColor(25, 25, 25), "Base"},
        {QPalette::AlternateBase, dark, "AlternateBase"},
        {QPalette::ToolTipBase, blue, "ToolTipBase"},
        {QPalette::ToolTipText, Qt::white, "ToolTipText"},
        {QPalette::Text, Qt::white, "Text"},
        {QPalette::Button, dark, "Button"},
        {QPalette::ButtonText, Qt::white, "ButtonText"},
        {QPalette::Link, blue, "Link"},
        {QPalette::Highlight, blue, "Highlight"},
        {QPalette::HighlightedText, Qt::black, "HighlightedText"},
    };
    // Every role in the table is checked in the inactive group, in rows named like "inactive
    // Window"; the active and disabled rows below check chosen roles, such as a lighter active
    // Button at 64 and grey disabled text.
    for (const auto &row : everyGroup)
        QTest::addRow("inactive %s", row.name) << QPalette::Inactive << row.role << row.colour;
    QTest::newRow("active Window") << QPalette::Active << QPalette::Window << dark;
    QTest::newRow("active Text") << QPalette::Active << QPalette::Text << QColor(Qt::white);
    QTest::newRow("active Button") << QPalette::Active << QPalette::Button << QColor(64, 64, 64);
    QTest::newRow("disabled ButtonText") << QPalette::Disabled << QPalette::ButtonText << grey;
    QTest::newRow("disabled WindowText") << QPalette::Disabled << QPalette::WindowText << grey;
    QTest::newRow("disabled Text") << QPalette::Disabled << QPalette::Text << grey;
    QTest::newRow("disabled Light") << QPalette::Disabled << QPalette::Light << dark;
    QTest::newRow("disabled Base") << QPalette::Disabled << QPalette::Base << QColor(25, 25, 25);
    QTest::newRow("disabled Button") << QPalette::Disabled << QPalette::Button << dark;
}

void TestTheme::darkLook()
{
    QFETCH(QPalette::ColorGroup, group);
    QFETCH(QPalette::ColorRole, role);
    QFETCH(QColor, colour);

    setDarkThemePreference(true);
    // Every row reapplies the theme with no arguments, because the previous row cleared the style
    // sheet.
    applyThemeWith({});

    QVERIFY(isDarkTheme());
    QCOMPARE(QApplication::palette().color(group, role), colour);
    // The whole style sheet must match this text exactly, including the hex colours.
    QCOMPARE(qApp->styleSheet(),
             QString("QToolTip { color: #ffffff; background-color: #2a82da; border: 1px solid white; }"));
    // A style sheet wraps the application style; without it the style itself shows.
    qApp->setStyleSheet(QString());
    QCOMPARE(QApplication::style()->objectName(), QString("fusion"));
}

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
