/*
 * pixmap() makes a transparent pixmap and hands it to paint(), which takes the font size from the
 * rectangle's height and the pen from penColor(), then draws the code point centred; clone()
 * copies all four fields so every copy of a QIcon looks the same.
 */
#include "qfonticonengine.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QtMath>

QFontIconEngine::QFontIconEngine(const QString &family, uint glyph, const QColor &color,
                                 const QColor &onColor)
    : m_family(family), m_glyph(glyph), m_color(color), m_onColor(onColor)
{
}

int QFontIconEngine::pixelSizeFor(int height)
{
    // For a 20 px high rectangle this gives qRound(16.0) = 16; paint still clamps the result to at
    // least 1.
    return qRound(0.8 * height);
}

QColor QFontIconEngine::penColor(QIcon::Mode mode, QIcon::State state) const
{
    const QPalette palette = QApplication::palette("QWidget");
    switch (mode) {
    case QIcon::Normal:
    case QIcon::Active:
        if (state == QIcon::On && m_onColor.isValid())
            return m_onColor;
        break;
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::ButtonText);
    case QIcon::Selected:
        return palette.color(QPalette::Active, QPalette::ButtonText);
    }
    // Reached for Normal and Active when the On colour does not apply.
    return m_color.isValid() ? m_color : palette.color(QPalette::Active, QPalette::ButtonText);
}

void QFontIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    // Code point 0 is what an unknown name maps to: nothing to draw.
    if (m_glyph == 0 || rect.height() <= 0)
        return;
    QFont font(m_family);
    font.setPixelSize(qMax(1, pixelSizeFor(rect.height())));
    painter->save();
    painter->setPen(penColor(mode, state));
    painter->setFont(font);
    const uint glyph = m_glyph;
    // fromUcs4 builds the character from the code point, so a glyph above U+FFFF becomes a
    // surrogate pair.
    painter->drawText(rect, Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
    painter->restore();
}

QPixmap QFontIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    // An empty or negative size gives a null pixmap, which is returned without painting.
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    // A rectangle built from two corners spans exactly width by height pixels: 0,0 to 23,23 for a
    // 24 by 24 pixmap.
    paint(&painter, QRect(QPoint(0, 0), QPoint(size.width() - 1, size.height() - 1)), mode, state);
    return pixmap;
}

QIconEngine *QFontIconEngine::clone() const
{
    return new QFontIconEngine(m_family, m_glyph, m_color, m_onColor);
}

QString QFontIconEngine::key() const
{
    return QStringLiteral("QFontIconEngine");
}

void QFontIconEngine::virtual_hook(int id, void *data)
{
    // The base answers "null" for engines it does not know; a font glyph always yields a pixmap.
    if (id == QIconEngine::IsNullHook) {
        *static_cast<bool *>(data) = false;
        return;
    }
    QIconEngine::virtual_hook(id, data);
}
