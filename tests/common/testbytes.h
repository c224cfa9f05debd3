#pragma once

#include <QByteArray>

#include <initializer_list>

// A byte sequence written as numbers, for tables of frames and reports: bytes({0x7e, 0x01}).
inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(char(v));
    return result;
}
