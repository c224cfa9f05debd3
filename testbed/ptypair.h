#pragma once

#include <QByteArray>
#include <QString>

// A plain pseudo-terminal pair, no umockdev needed: the program opens the slave by its path
// (a virtual serial port), the test holds the master. Both ends are raw. Closing the master
// makes the program's reads fail, as when a socat or ser2net peer goes away.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return m_master >= 0; }
    // The slave's device path, e.g. "/dev/pts/3".
    QString slavePath() const { return m_slavePath; }

    bool write(const QByteArray &bytes);
    // Whatever the program has written so far (non-blocking).
    QByteArray readAvailable();
    void closeMaster();

private:
    int m_master = -1;
    // Kept open so that the pty outlives the program's close and reopen of the slave.
    int m_slave = -1;
    QString m_slavePath;
};
