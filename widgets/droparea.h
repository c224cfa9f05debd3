#pragma once

#include <QLabel>

#include <functional>

class QSvgRenderer;

// The large target where the user chooses a firmware package: by dropping one local file on it, or by
// double-clicking it and picking a file in an open-file dialog. The last choice is kept in the settings
// ("UI/DropArea_File") and is where the dialog starts, across runs. The file is not examined here; the
// receiver of changed() checks its content.
//
// States: waiting (prompt text, drops accepted) -> chosen. A drop shows the file's bare name and keeps
// accepting drops; a dialog choice keeps the prompt and refuses drops. clear() returns to waiting.
//
// GUI thread only. Draws a rounded dashed frame and the firmware picture in the colours of the theme
// active when it was created.
class DropArea : public QLabel {
    Q_OBJECT

public:
    // Asks for a package file; returns its path, or an empty string when the user cancelled.
    using FileDialog = std::function<QString(QWidget *parent, const QString &caption, const QString &dir,
                                             const QString &filter)>;

    explicit DropArea(QWidget *parent = nullptr);

    bool isFileChosen() const { return m_fileChosen; }

    // Replaces the open-file dialog of every drop area (tests answer it without a window); an empty
    // function restores the standard dialog.
    static void setFileDialog(FileDialog dialog);

    // Where the firmware picture goes in an area of the given size: a square in the lower left corner,
    // never larger than 128 pixels.
    static QRect pictureRect(const QSize &size);

signals:
    // A file was chosen; file is its full local path.
    void changed(const QString &file);

public slots:
    // Back to waiting: prompt text, drops accepted, no file chosen.
    void clear();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void remember(const QString &file);

    bool m_fileChosen = false;
    // Fixed at creation: the colours do not follow a theme change while the area lives.
    bool m_dark = false;
    QSvgRenderer *m_picture = nullptr;
};
