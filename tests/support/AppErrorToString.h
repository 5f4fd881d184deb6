#pragma once

#include "core/AppError.h"

#include <QTest>

// Printed by QCOMPARE on failure.
inline char* toString(const AppError& error)
{
    return QTest::toString(error.domain + u' ' + QString::number(error.code) + u' ' + error.message);
}
