#include "ctypelocale.h"

#include <QByteArray>
#include <QtGlobal>

#include <clocale>
#ifdef Q_OS_UNIX
#include <langinfo.h>
#endif

bool isUtf8Codeset(const char *codeset)
{
    if (!codeset)
        return false;
    const QByteArray name = QByteArray(codeset).toLower();
    return name == "utf-8" || name == "utf8";
}

bool ensureUtf8CharacterLocale()
{
#ifdef Q_OS_UNIX
    if (std::setlocale(LC_CTYPE, "") && isUtf8Codeset(nl_langinfo(CODESET)))
        return true;
    return std::setlocale(LC_CTYPE, "C.UTF-8") && isUtf8Codeset(nl_langinfo(CODESET));
#else
    // hidapi's Windows backend gets wide strings from the system; nothing to convert.
    return true;
#endif
}
