// The listener binds port 0 so the system picks a free one.
#include "SilentListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

// Sets up the socket in steps and stores the port last, so a failure at any step leaves port() at
// 0.
SilentListener::SilentListener()
{
    mFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mFd < 0)
        return;
    struct sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(a);
    // The address still holds port 0 at bind; getsockname then overwrites it with the port the
    // system picked, so it must come after bind.
    if (bind(mFd, (struct sockaddr*)&a, sizeof(a)) != 0 || listen(mFd, 16) != 0 ||
        getsockname(mFd, (struct sockaddr*)&a, &length) != 0)
        return;
    mPort = ntohs(a.sin_port);
}

SilentListener::~SilentListener()
{
    if (mFd >= 0)
        close(mFd);
}
