/*
 * Trims and lower-cases the pacing name before matching it: " Adaptive " gives Adaptive with ok
 * true, and "slow" gives Fixed with ok false.
 */
#include "dfupacing.h"

DfuPacing dfuPacingFromText(const QString &text, bool *ok)
{
    const QString t = text.trimmed().toLower();
    if (ok)
        *ok = t == QLatin1String("fixed") || t == QLatin1String("adaptive");
    return t == QLatin1String("adaptive") ? DfuPacing::Adaptive : DfuPacing::Fixed;
}
