#include "qmaterialicon.h"

#include "codepoints.h"
#include "qfonticonengine.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>

static QMaterialIcon *s_instance = nullptr;

static void destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

QMaterialIcon *QMaterialIcon::instance()
{
    if (!s_instance) {
        s_instance = new QMaterialIcon(QStringLiteral(":/qtmf/src_v48/MaterialIcons-Regular.ttf"),
                                       QStringLiteral(":/qtmf/src_v48/codepoints"));
        // Gone before the font database goes: at the end of the event loop in the program, and
        // at the application's destruction where no loop ran (tests, early exits).
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, destroyInstance);
        qAddPostRoutine(destroyInstance);
    }
    return s_instance;
}

QMaterialIcon::QMaterialIcon(const QString &fontPath, const QString &codepointsPath, QObject *parent)
    : QObject(parent)
{
    m_fontId = QFontDatabase::addApplicationFont(fontPath);
    if (m_fontId < 0)
        return;
    m_families = QFontDatabase::applicationFontFamilies(m_fontId);
    QFile list(codepointsPath);
    if (list.open(QIODevice::ReadOnly))
        m_codepoints = parseCodepoints(list.readAll());
}

QMaterialIcon::~QMaterialIcon()
{
    if (m_fontId < 0)
        return;
    // Once the application object is being torn down the font database goes with it; removing the
    // font then would reach a platform integration that is no longer there.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QFontDatabase::removeApplicationFont(m_fontId);
}

QIcon QMaterialIcon::icon(const QString &name, const QColor &color, const QString &family) const
{
    if (m_fontId < 0)
        return QIcon();
    const QString fontFamily = !family.isEmpty() ? family : m_families.value(0);
    return QIcon(
        new QFontIconEngine(fontFamily, codepoint(name), color.isValid() ? color : m_base, m_onColor));
}

uint QMaterialIcon::codepoint(const QString &name, bool *found) const
{
    const auto it = m_codepoints.constFind(name);
    if (found)
        *found = it != m_codepoints.constEnd();
    return it != m_codepoints.constEnd() ? it.value() : 0;
}
