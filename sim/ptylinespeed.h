#pragma once

// The line speeds, in bit/s, set on the terminal `fd` belongs to (0 when they cannot be read).
// Read through the kernel's own numbers, so that speeds without a B-constant (250000 and the
// like, set through termios2) are told too. A file of its own: the kernel's termios header
// cannot share a file with the C library's.
struct PtyLineSpeeds {
    unsigned input = 0;
    unsigned output = 0;
};
PtyLineSpeeds ptyLineSpeeds(int fd);

// Sets the terminal of `fd` to `baud` bit/s both ways; false when the system refuses.
bool setPtyLineSpeed(int fd, unsigned baud);
