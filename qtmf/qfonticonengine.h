#pragma once

#include <QColor>
#include <QIconEngine>

// Draws one glyph of an icon font as an icon, scaled to the requested size (the font's pixel size is
// 0.8 of the height) and coloured by mode: the icon's own colour (or the palette's button text when it
// has none) in normal and active mode, a separate colour for the On state when one is given, and the
// palette's disabled and active button-text colours for disabled and selected icons.
// Stateless after construction; used from the GUI thread like any icon.
class QFontIconEngine : public QIconEngine {
public:
    // glyph is a Unicode code point; 0 draws nothing.
    QFontIconEngine(const QString &family, uint glyph, const QColor &color = QColor(),
                    const QColor &onColor = QColor());

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override;
    void virtual_hook(int id, void *data) override;

    QString family() const { return m_family; }
    uint glyph() const { return m_glyph; }
    QColor color() const { return m_color; }
    QColor onColor() const { return m_onColor; }

    // The font pixel size used to draw into a rectangle of the given height.
    static int pixelSizeFor(int height);
    // The pen colour for the given mode and state.
    QColor penColor(QIcon::Mode mode, QIcon::State state) const;

private:
    QString m_family;
    uint m_glyph = 0;
    QColor m_color;
    QColor m_onColor;
};
