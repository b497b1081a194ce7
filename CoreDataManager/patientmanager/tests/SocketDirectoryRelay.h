// The test cluster for a test process in a network namespace of its own:
// a Unix-domain socket in a fresh directory (a path, so it is reachable
// from any network namespace) that the process relays, from the namespace
// it was started in, to the cluster's loopback TCP port. libpq takes the
// directory as its host; the socket's name carries the cluster's port, as
// libpq expects. Every wait is bounded by a poll time-out and the stop flag.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SocketDirectoryRelay {
public:
    ~SocketDirectoryRelay() { stop(); }

    // Listens for the cluster at host:port; false with the reason.
    bool start(const std::string& host, int port, std::string& error)
    {
        char dir[] = "/tmp/pgrelay.XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            error = std::string("mkdtemp: ") + std::strerror(errno);
            return false;
        }
        mDirectory = dir;
        mSocketPath = mDirectory + "/.s.PGSQL." + std::to_string(port);
        mTarget.sin_family = AF_INET;
        mTarget.sin_port = htons((uint16_t)port);
        if (inet_pton(AF_INET, host.c_str(), &mTarget.sin_addr) != 1) {
            error = "the cluster's host is no IPv4 address: " + host;
            return false;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (mSocketPath.size() >= sizeof(address.sun_path)) {
            error = "socket path too long";
            return false;
        }
        std::memcpy(address.sun_path, mSocketPath.c_str(), mSocketPath.size() + 1);
        mListener = socket(AF_UNIX, SOCK_STREAM, 0);
        if (mListener < 0 || bind(mListener, (sockaddr*)&address, sizeof(address)) != 0 || listen(mListener, 8) != 0) {
            error = std::string("relay socket: ") + std::strerror(errno);
            return false;
        }
        mRunning = true;
        mAcceptor = std::thread([this] { acceptLoop(); });
        return true;
    }

    void stop()
    {
        mRunning = false;
        if (mAcceptor.joinable())
            mAcceptor.join();
        for (std::thread& t : mPumps)
            t.join();
        mPumps.clear();
        if (mListener >= 0)
            close(mListener);
        mListener = -1;
        if (!mSocketPath.empty())
            unlink(mSocketPath.c_str());
        if (!mDirectory.empty())
            rmdir(mDirectory.c_str());
        mSocketPath.clear();
        mDirectory.clear();
    }

    const std::string& directory() const { return mDirectory; }

private:
    void acceptLoop()
    {
        while (mRunning) {
            pollfd p = {mListener, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            const int inner = accept(mListener, nullptr, nullptr);
            if (inner < 0)
                continue;
            const int outer = socket(AF_INET, SOCK_STREAM, 0);
            if (outer < 0 || connect(outer, (sockaddr*)&mTarget, sizeof(mTarget)) != 0) {
                close(inner);
                if (outer >= 0)
                    close(outer);
                continue;
            }
            mPumps.emplace_back([this, inner, outer] { pump(inner, outer); });
        }
    }

    // Copies both ways until either side ends or the relay stops.
    void pump(int a, int b)
    {
        char buffer[16384];
        bool open = true;
        while (open && mRunning) {
            pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (poll(p, 2, 100) <= 0)
                continue;
            for (int i = 0; i < 2 && open; i++) {
                if (p[i].revents == 0)
                    continue;
                const ssize_t n = read(p[i].fd, buffer, sizeof(buffer));
                open = n > 0 && writeAll(p[1 - i].fd, buffer, (size_t)n);
            }
        }
        close(a);
        close(b);
    }

    static bool writeAll(int fd, const char* data, size_t n)
    {
        while (n > 0) {
            const ssize_t w = write(fd, data, n);
            if (w <= 0)
                return false;
            data += w;
            n -= (size_t)w;
        }
        return true;
    }

    std::string mDirectory;
    std::string mSocketPath;
    sockaddr_in mTarget{};
    int mListener = -1;
    std::atomic<bool> mRunning{false};
    std::thread mAcceptor;
    std::vector<std::thread> mPumps; // touched by the acceptor alone until it was joined
};
