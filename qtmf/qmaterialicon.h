#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QStringList>

// Icons drawn from the Material Icons font by glyph name ("autorenew", "launch", ...). The program uses
// one instance, made on first use of instance(): it registers the embedded font and reads its name list
// once, and removes the font again when it is destroyed at program exit. When the font cannot be
// loaded every icon is a null icon.
//
// GUI thread only (it uses the application font database).
class QMaterialIcon : public QObject {
    Q_OBJECT
    // Colour of icons requested without one of their own. Invalid (the default) lets those icons take
    // the palette's button-text colour when drawn: black on light buttons, light on the dark theme's.
    Q_PROPERTY(QColor base READ base WRITE setBase)
    // Colour of icons in the On state (checked buttons); invalid means the icon's own colour.
    Q_PROPERTY(QColor onColor READ onColor WRITE setOnColor)

public:
    // The program's instance, over the embedded ":/qtmf/src_v48/" font and name list.
    static QMaterialIcon *instance();

    // An instance over another font and name list (tests; the program uses instance()).
    QMaterialIcon(const QString &fontPath, const QString &codepointsPath, QObject *parent = nullptr);
    ~QMaterialIcon() override;

    bool isLoaded() const { return m_fontId >= 0; }
    QStringList families() const { return m_families; }

    // The icon of the named glyph in the given colour (base when invalid) and font family (the loaded
    // font's first family when empty). An unknown name gives an icon that draws nothing; only a font
    // that failed to load gives a null icon.
    QIcon icon(const QString &name, const QColor &color = QColor(), const QString &family = QString()) const;
    // The glyph's code point; 0 (and found false) for an unknown name.
    uint codepoint(const QString &name, bool *found = nullptr) const;

    QColor base() const { return m_base; }
    void setBase(const QColor &color) { m_base = color; }
    QColor onColor() const { return m_onColor; }
    void setOnColor(const QColor &color) { m_onColor = color; }

private:
    int m_fontId = -1;
    QStringList m_families;
    QHash<QString, uint> m_codepoints;
    QColor m_base;
    QColor m_onColor;
};
