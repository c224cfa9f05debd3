/*
 * Reads and sets a terminal's speeds through the Linux termios2 ioctls, which carry them as plain
 * bit/s integers, so speeds without a B-constant work.
 */
#include "ptylinespeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

PtyLineSpeeds ptyLineSpeeds(int fd)
{
    struct termios2 tio {};
    if (fd < 0 || ::ioctl(fd, TCGETS2, &tio) != 0)
        return {};
    return {tio.c_ispeed, tio.c_ospeed};
}

bool setPtyLineSpeed(int fd, unsigned baud)
{
    struct termios2 tio {};
    if (fd < 0 || ::ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    // Clears the output and input (IBSHIFT) speed codes and sets BOTHER so the kernel takes
    // c_ispeed/c_ospeed as given.
    tio.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}
