#include "sparkleupdater.h"

#include "updatelayer.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QVariant>
#include <climits>
#include <cstddef>

namespace {

constexpr unsigned int SecondsPerDay = 86400;

// Copies the text into a NUL-terminated wide buffer of N characters, cut to N - 1 UTF-16 units
// without splitting a surrogate pair.
template <std::size_t N> void toWide(const QString &text, wchar_t (&buffer)[N])
{
    QString cut = text.left(int(N) - 1);
    if (cut.size() < text.size() && !cut.isEmpty() && cut.at(cut.size() - 1).isHighSurrogate())
        cut.chop(1);
    const int written = cut.toWCharArray(buffer);
    buffer[written] = L'\0';
}

bool isDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// "Updates/Interval" (days) in seconds, at least one day. A value that is no number counts as 0;
// a number whose seconds do not fit 32 bits (also one too long for 64 bits) gives the largest
// interval instead of wrapping around to a short one.
unsigned int intervalSeconds(const QVariant &stored)
{
    const QString text = stored.toString().trimmed();
    bool ok = false;
    quint64 days = text.toULongLong(&ok);
    if (!ok)
        days = isDigits(text) ? ULLONG_MAX : 0;
    if (days > UINT_MAX / SecondsPerDay)
        return UINT_MAX;
    return qMax(unsigned(days) * SecondsPerDay, SecondsPerDay);
}

} // namespace

SparkleUpdater::SparkleUpdater(const QString &appcastUrl)
{
    wchar_t company[128];
    wchar_t application[128];
    wchar_t version[32];
    toWide(QCoreApplication::organizationName(), company);
    toWide(QCoreApplication::applicationName(), application);
    toWide(QCoreApplication::applicationVersion(), version);
    win_sparkle_set_app_details(company, application, version);

    QSettings settings;
    const unsigned int interval = intervalSeconds(settings.value(QStringLiteral("Updates/Interval"), 7));

    const QByteArray url = appcastUrl.toLocal8Bit();
    win_sparkle_set_appcast_url(url.constData());

    const bool automatic = settings.value(QStringLiteral("Updates/Auto"), true).toBool();
    win_sparkle_set_automatic_check_for_updates(automatic ? 1 : 0);

    win_sparkle_set_update_check_interval(interval);

    QFile key(QStringLiteral(":/upd/tavrin_dsa_win_pub.pem"));
    if (key.open(QIODevice::ReadOnly)) {
        const QByteArray pem = key.readAll();
        win_sparkle_set_dsa_pub_pem(pem.constData());
    }

    win_sparkle_init();
}

SparkleUpdater::~SparkleUpdater()
{
    win_sparkle_cleanup();
}

void SparkleUpdater::checkForUpdates()
{
    win_sparkle_check_update_with_ui();
}
