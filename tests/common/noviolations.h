#pragma once

#include <QStringList>
#include <QtTest>

// Fails the test with every protocol violation the simulated bootloader or line recorded, one
// per line (a list comparison would only say how many there were).
#define KX_VERIFY_NO_VIOLATIONS(list)                                                             \
    do {                                                                                          \
        const QStringList kxViolations = (list);                                                  \
        QVERIFY2(kxViolations.isEmpty(), qPrintable(kxViolations.join(QLatin1Char('\n'))));      \
    } while (false)
