/*
 * Decides whether the dark look applies and installs it. The answer is cached in two file-level
 * flags. isDarkTheme fills the cache once through readSystemPreference, which reads the Windows
 * registry only and answers light elsewhere. setDarkThemePreference overwrites the cache, so a
 * call made before the first read wins over the system. applyTheme fills the cache and lets
 * --ignore-dark force it to false. Otherwise it sets Fusion, darkPalette and the tooltip style
 * sheet, and only when dark is on.
 */
#include "theme.h"

#include <QApplication>
#include <QColor>
#include <QCommandLineParser>
#include <QPalette>
#include <QSettings>
#include <QVariant>

namespace {

// Filled on first need, before any other thread exists; read-only afterwards.
bool g_computed = false;
// Meaningful only once g_computed is true; applyTheme reads it directly only after calling
// isDarkTheme.
bool g_dark = false;

bool readSystemPreference()
{
#ifdef Q_OS_WIN
    const QSettings personalize(
        QStringLiteral(
            "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    // Examples: 0 gives dark; 1, a non-number or a missing value gives light.
    return darkFromLightThemeValue(personalize.value(QStringLiteral("AppsUseLightTheme")));
#else
    // Elsewhere the preference is not published in a form we read: the light look applies.
    return false;
#endif
}

} // namespace

const char *const kDarkToolTipStyleSheet =
    "QToolTip { color: #ffffff; background-color: #2a82da; border: 1px solid white; }";

bool darkFromLightThemeValue(const QVariant &appsUseLightTheme)
{
    bool ok = false;
    const int value = appsUseLightTheme.toInt(&ok);
    // Example: 0 or "0" gives true; 1, "x" or an absent value gives false.
    return appsUseLightTheme.isValid() && ok && value == 0;
}

bool isDarkTheme()
{
    if (!g_computed)
        setDarkThemePreference(readSystemPreference());
    return g_dark;
}

void setDarkThemePreference(bool dark)
{
    g_dark = dark;
    g_computed = true;
}

QPalette darkPalette()
{
    const QColor dark(53, 53, 53);
    const QColor blue(42, 130, 218);
    const QColor grey(128, 128, 128);

    QPalette palette;
    palette.setColor(QPalette::Window, dark);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(25, 25, 25));
    palette.setColor(QPalette::AlternateBase, dark);
    palette.setColor(QPalette::ToolTipBase, blue);
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, dark);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Link, blue);
    palette.setColor(QPalette::Highlight, blue);
    palette.setColor(QPalette::HighlightedText, Qt::black);
    // The group-less setColor calls above set every group. This one overrides only Active, so the
    // active button is a darker grey while the other groups keep `dark`.
    palette.setColor(QPalette::Active, QPalette::Button, grey.darker(200));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, grey);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, grey);
    palette.setColor(QPalette::Disabled, QPalette::Text, grey);
    palette.setColor(QPalette::Disabled, QPalette::Light, dark);
    return palette;
}

void applyTheme(const QCommandLineParser &parser)
{
    // Called for its side effect: it fills g_dark, from the system or from an earlier
    // setDarkThemePreference, before g_dark is read below.
    isDarkTheme();
    if (parser.isSet(QStringLiteral("ignore-dark"))) {
        // Overwrites the cache as well, so every later isDarkTheme call also answers false.
        setDarkThemePreference(false);
        return;
    }
    if (!g_dark)
        return;

    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(darkPalette());
    qApp->setStyleSheet(QString::fromLatin1(kDarkToolTipStyleSheet));
}
