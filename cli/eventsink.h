#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdio>

// Everything a run of kxdfu has to say, in one place: human text on stderr, and with --json one
// JSON object per line on stdout (nothing else goes there in that mode). Commands report
// records (a device, a package) and the events of an operation (begin, progress, message, end),
// each naming the device it belongs to; the sink decides the form. What is said does not depend
// on whether stderr is a terminal; only the form of the progress does (a bar redrawn in place
// on a terminal, one line per 10 % otherwise).
//
// Lives in the main thread; every call writes and flushes at once.
class EventSink {
public:
    struct Mode {
        bool json = false;     // JSON Lines on stdout
        bool quiet = false;    // nothing on stderr but errors
        bool verbose = false;  // the protocol steps too
        bool terminal = false; // stderr is a terminal: redraw the progress in place
    };

    explicit EventSink(const Mode &mode, FILE *out = stdout, FILE *err = stderr);

    const Mode &mode() const { return m_mode; }

    // Several devices report at once. On a terminal each running operation keeps a line of its
    // own in a block of bars below the text (redrawn in place); other lines are printed above
    // the block. Without a terminal nothing changes: every line names its device.
    void setDeviceRows(bool on);

    // A device or a package: `kind` becomes the JSON "event" ("device", "package"); `lines`
    // are its human form.
    void record(const QString &kind, QJsonObject object, const QStringList &lines);

    // An operation on `device` starts; `total` is the byte count its progress refers to (0: none).
    void begin(const QString &operation, const QString &device, qint64 total);
    // Percent done of the operation on `device`; repeated values are dropped.
    void progress(const QString &device, int percent);
    // A line of the operation's log.
    void message(const QString &device, const QString &text);
    // A protocol step: shown with -v only.
    void detail(const QString &device, const QString &text);
    // The end of a command. `device` is empty when none was reached; `error` explains a failure.
    void end(const QString &device, bool ok, int status, const QString &error = QString());

    // The text form of the progress, shared by the bar and the plain lines.
    static QString progressText(int percent, qint64 bytes, qint64 total, double bytesPerSecond);

private:
    struct Operation {
        QString name;
        qint64 total = 0;
        int percent = -1;
        int lastLine = 0; // the last 10 % step printed as a line
        bool barShown = false;
        QString bar; // the bar as last drawn
        QElapsedTimer sinceFirstProgress;
    };

    void json(QJsonObject object);
    void text(const QString &line);
    void finishBar(const QString &device, Operation &operation);
    void write(const QByteArray &bytes);
    // The block of bars (device rows on a terminal): taken away, and drawn again.
    void clearRows();
    void drawRows();

    Mode m_mode;
    FILE *m_out;
    FILE *m_err;
    QHash<QString, Operation> m_operations;
    bool m_deviceRows = false;
    QStringList m_rowOrder;         // devices with a bar in the block, in order of their start
    QHash<QString, QString> m_rows; // their bars
    int m_drawnRows = 0;            // lines of the block on the terminal now
};
