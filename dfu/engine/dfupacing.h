#pragma once

#include <QString>

// How status polls are spaced. Fixed: the protocol's pauses (50 ms before each poll after a
// unit, 100 ms in an erase). Adaptive: the first poll at once (an erase's after a short
// settle), then after 1, 2, 4 ... ms up to the fixed pause; a unit counts as taken only when
// the device, not busy, reports its write offset moved on by the unit.
enum class DfuPacing { Fixed, Adaptive };

// "fixed" or "adaptive" (any case, spaces around ignored); anything else is Fixed, with `ok`
// (when given) false.
DfuPacing dfuPacingFromText(const QString &text, bool *ok = nullptr);
