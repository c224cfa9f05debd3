#pragma once

#include <QList>
#include <QString>

class QCommandLineParser;
class QTranslator;

// Settles the "UI/Language" setting: --lang overwrites it (and stays in force for later
// runs); without --lang a first run stores the system locale's name, later runs keep the value.
void storeLanguage(const QCommandLineParser &parser);

// The interface language: the stored "UI/Language", or the system locale's name when it is
// missing or empty.
QString interfaceLanguage();

// Installs Qt's own translation for the interface language (standard lookup in Qt's
// translations directory: qt_ru_RU, then qt_ru) and the program's first translation in the
// resource directory ":/<subdir>/" whose name matches "*_<language code>*.qm". Returns the
// installed translators in installation order; the caller owns them and hands them back to
// unloadTranslations once no window is left.
QList<QTranslator *> loadTranslations(const QString &subdir);

// Removes the translators from the application, then deletes them.
void unloadTranslations(const QList<QTranslator *> &translators);
