/*
 * Creates a pseudo-terminal in raw mode and publishes its slave path through a symlink. The master
 * descriptor can be handed to another owner, while the link stays with this object. The destructor
 * closes the master only if takeMaster was not called, and removes the link only after open
 * succeeded.
 */
#include "ptyline.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace devsim {

PtyLine::~PtyLine()
{
    if (master >= 0)
        close(master);
    // Remove the link only while it still names our terminal.
    if (!link.empty()) {
        char target[PATH_MAX];
        // readlink does not terminate the text, so only the n bytes it returned are compared.
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, size_t(n)) == slave)
            unlink(link.c_str());
    }
}

bool PtyLine::open(const std::string& linkPath, std::string& error)
{
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) {
        error = "cannot name the pseudo-terminal";
        return false;
    }
    slave = name;

    // Raw bytes until the client sets its own mode: no echo, no line editing.
    termios tio{};
    if (tcgetattr(master, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(master, TCSANOW, &tio);
    }

    struct stat st
    {
    };
    // lstat looks at the link itself, so a link left by an earlier run is replaced even when its
    // terminal no longer exists.
    if (lstat(linkPath.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = linkPath + " exists and is not a symlink";
            return false;
        }
        unlink(linkPath.c_str());
    }
    if (symlink(slave.c_str(), linkPath.c_str()) != 0) {
        error = "cannot create " + linkPath + ": " + std::strerror(errno);
        return false;
    }
    // Recorded only after symlink succeeds, so the destructor never removes a path this object did
    // not create.
    link = linkPath;
    return true;
}

int PtyLine::takeMaster()
{
    // From here the caller owns the descriptor; the destructor sees -1 and leaves it open.
    const int fd = master;
    master = -1;
    return fd;
}

} // namespace devsim
