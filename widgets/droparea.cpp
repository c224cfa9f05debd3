/*
 * Implements the firmware drop target. A drop and a dialog pick both store the path through
 * remember(), emit changed() with the full path and set m_fileChosen; clear() returns to the
 * prompt. Double-click uses a process-wide dialog function set by setFileDialog, or QFileDialog
 * when none is set. Painting draws the frame and picture first, then lets QLabel draw the text
 * over them.
 */
#include "droparea.h"

#include "theme.h"

#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QSettings>
#include <QSvgRenderer>
#include <QUrl>

static const char SettingsKey[] = "UI/DropArea_File";
static const char PicturePath[] = ":/dfu/images/firmware.svg";

// Function-local static shared by every DropArea; it starts empty, so the standard dialog is used
// until setFileDialog fills it.
static DropArea::FileDialog &fileDialog()
{
    static DropArea::FileDialog dialog;
    return dialog;
}

// The local path of the single local file the data carries, or an empty string for anything else
// (no URLs, several, a remote one).
static QString singleLocalFile(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return QString();
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return QString();
    return urls.first().toLocalFile();
}

DropArea::DropArea(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setFrameShape(QFrame::NoFrame);
    // A font set in pixels reports a point size of -1, so the two extra units go to whichever unit
    // the font uses.
    QFont larger = font();
    if (larger.pointSizeF() > 0)
        larger.setPointSizeF(larger.pointSizeF() + 2);
    else
        larger.setPixelSize(larger.pixelSize() + 2);
    setFont(larger);
    m_dark = isDarkTheme();
    m_picture = new QSvgRenderer(QString::fromLatin1(PicturePath), this);
    // Puts up the prompt and enables drops, so a new area starts waiting.
    clear();
}

void DropArea::setFileDialog(FileDialog dialog)
{
    fileDialog() = std::move(dialog);
}

QRect DropArea::pictureRect(const QSize &size)
{
    // Example: a 600x300 area gives min(200, 150, 128) = 128, a square at (8, 163); a 90x300 area
    // gives a 30-pixel square. Nine pixels stay free below it.
    const int side = qMin(qMin(size.width() / 3, size.height() / 2), 128);
    return QRect(8, size.height() - 9 - side, side, side);
}

void DropArea::clear()
{
    m_fileChosen = false;
    setAcceptDrops(true);
    // Rich text lets the <br> break the prompt; dropEvent switches to plain text for file names.
    setTextFormat(Qt::RichText);
    setText(tr("Drop firmware file<br>here"));
}

void DropArea::remember(const QString &file)
{
    QSettings().setValue(QLatin1String(SettingsKey), file);
}

void DropArea::dragEnterEvent(QDragEnterEvent *event)
{
    // Leaving the event unaccepted refuses the drag, so several files or a remote URL never reach
    // dragMoveEvent or dropEvent.
    if (!singleLocalFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void DropArea::dragMoveEvent(QDragMoveEvent *event)
{
    // Only reached after dragEnterEvent accepted, so the data is already one local file.
    event->acceptProposedAction();
}

void DropArea::dragLeaveEvent(QDragLeaveEvent *event)
{
    event->accept();
}

void DropArea::dropEvent(QDropEvent *event)
{
    const QString file = singleLocalFile(event->mimeData());
    if (file.isEmpty())
        return;
    remember(file);
    // A file name is not markup: "<b>.dfu" must show as it is.
    setTextFormat(Qt::PlainText);
    setText(QFileInfo(file).fileName());
    emit changed(file);
    event->acceptProposedAction();
    m_fileChosen = true;
}

void DropArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    const QString caption = tr("Select DFU File");
    // The stored value is the last chosen file's full path; on a first run it is empty.
    const QString dir = QSettings().value(QLatin1String(SettingsKey)).toString();
    const QString filter = tr("DFU Files (*.dfu)");
    // A function set through setFileDialog gets the same arguments the real dialog would.
    const QString file = fileDialog() ? fileDialog()(this, caption, dir, filter)
                                      : QFileDialog::getOpenFileName(this, caption, dir, filter);
    if (file.isEmpty())
        return;
    remember(file);
    emit changed(file);
    m_fileChosen = true;
    setAcceptDrops(false);
}

void DropArea::paintEvent(QPaintEvent *event)
{
    const int w = width();
    const int h = height();
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(m_dark ? "#80ffffff" : "#80000000"), 1, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(QColor(m_dark ? "#a0303030" : "#a0d6d6d6"));
        painter.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 5, 5);

        pen.setStyle(Qt::DashLine);
        pen.setWidth(3);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The dashed frame sits 5 pixels inside the outer one on each side (6 - 1), hence w - 12
        // and h - 12.
        painter.drawRoundedRect(QRectF(6, 6, w - 12, h - 12), 5, 5);

        const QRect picture = pictureRect(size());
        // Skipped for a zero-width square (an area under 3 pixels wide gives side 0) or an SVG
        // that failed to load.
        if (picture.width() > 0 && m_picture->isValid())
            m_picture->render(&painter, picture);
    }
    QLabel::paintEvent(event);
}
