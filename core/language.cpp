/*
 * Keeps the interface language in the settings under "UI/Language" and installs Qt's and the
 * program's own translators for it. storeLanguage writes a --lang value, or records the system
 * locale once on a first run. loadTranslations returns only the translators it installed.
 * unloadTranslations removes those and deletes them.
 */
#include "language.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

namespace {

const QString kLanguageKey = QStringLiteral("UI/Language");

} // namespace

void storeLanguage(const QCommandLineParser &parser)
{
    QSettings settings;
    if (parser.isSet(QStringLiteral("lang")))
        settings.setValue(kLanguageKey, parser.value(QStringLiteral("lang")));
    else if (!settings.contains(kLanguageKey))
        settings.setValue(kLanguageKey, QLocale::system().name());
}

QString interfaceLanguage()
{
    const QString language = QSettings().value(kLanguageKey, QLocale::system().name()).toString();
    // A stored empty string also falls back to the system locale name.
    return language.isEmpty() ? QLocale::system().name() : language;
}

QList<QTranslator *> loadTranslations(const QString &subdir)
{
    QList<QTranslator *> installed;
    const QString language = interfaceLanguage();

    // A translator that fails to load is deleted at once, so the returned list holds only
    // installed, owned objects.
    auto *qt = new QTranslator;
    if (qt->load(QStringLiteral("qt_") + language, QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt);
        installed << qt;
    } else {
        delete qt;
    }

    // The part before the first '_' is used, e.g. "de_AT" gives "de". Matching files are sorted by
    // name, ignoring case, and the first is loaded.
    const QString code = language.section(QLatin1Char('_'), 0, 0);
    const QString dir = QStringLiteral(":/%1/").arg(subdir);
    const QStringList files = QDir(dir).entryList({QStringLiteral("*_%1*.qm").arg(code)}, QDir::Files,
                                                  QDir::Name | QDir::IgnoreCase);
    if (files.isEmpty())
        return installed;

    auto *own = new QTranslator;
    if (own->load(dir + files.first())) {
        QCoreApplication::installTranslator(own);
        installed << own;
    } else {
        delete own;
    }
    return installed;
}

// Each translator is removed from the application before it is deleted, so none is left installed
// after it is freed.
void unloadTranslations(const QList<QTranslator *> &translators)
{
    for (QTranslator *translator : translators)
        QCoreApplication::removeTranslator(translator);
    qDeleteAll(translators);
}
