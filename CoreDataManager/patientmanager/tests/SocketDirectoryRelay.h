// The test cluster for a test process in a network namespace of its own:
// a Unix-domain socket in a fresh directory (a path, so it is reachable
// from any network namespace) that the process relays, from the namespace
// it was started in, to the cluster's loopback TCP port. libpq takes the
// directory as its host; the socket's name carries the cluster's port, as
// libpq expects. The relay runs in a process of its own; every wait is
// bounded by a poll time-out.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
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
        // A process of its own, so that the test's process keeps a single
        // thread for the fork into its namespace. The relay ends when the
        // test closes its end of the pipe, or when the test is gone.
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            error = std::string("pipe: ") + std::strerror(errno);
            return false;
        }
        mRelay = fork();
        if (mRelay == 0) {
            close(pipeEnds[1]);
            relay(pipeEnds[0]);
            _exit(0);
        }
        close(pipeEnds[0]);
        mStop = pipeEnds[1];
        if (mRelay < 0) {
            error = std::string("fork: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

    void stop()
    {
        if (mStop >= 0)
            close(mStop);
        mStop = -1;
        if (mRelay > 0)
            waitpid(mRelay, nullptr, 0);
        mRelay = -1;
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
    // One loop over the listener, the stop pipe and every connection pair,
    // each wait bounded by a poll time-out.
    void relay(int stop)
    {
        std::vector<std::pair<int, int>> pairs;
        char buffer[16384];
        for (;;) {
            std::vector<pollfd> p = {{stop, POLLIN, 0}, {mListener, POLLIN, 0}};
            for (const auto& [a, b] : pairs) {
                p.push_back({a, POLLIN, 0});
                p.push_back({b, POLLIN, 0});
            }
            if (poll(p.data(), p.size(), 100) <= 0)
                continue;
            if (p[0].revents != 0)
                break;
            const size_t polled = pairs.size(); // a pair accepted now is polled next time
            if (p[1].revents != 0)
                acceptOne(pairs);
            for (size_t i = 0; i < polled; i++) {
                const pollfd& from = p[2 + 2 * i];
                const pollfd& back = p[3 + 2 * i];
                bool open = true;
                for (const pollfd* side : {&from, &back}) {
                    if (!open || side->revents == 0)
                        continue;
                    const int to = side->fd == pairs[i].first ? pairs[i].second : pairs[i].first;
                    const ssize_t n = read(side->fd, buffer, sizeof(buffer));
                    open = n > 0 && writeAll(to, buffer, (size_t)n);
                }
                if (!open) {
                    close(pairs[i].first);
                    close(pairs[i].second);
                    pairs[i] = {-1, -1};
                }
            }
            std::erase_if(pairs, [](const std::pair<int, int>& e) { return e.first < 0; });
        }
        for (const auto& [a, b] : pairs) {
            close(a);
            close(b);
        }
    }

    void acceptOne(std::vector<std::pair<int, int>>& pairs)
    {
        const int inner = accept(mListener, nullptr, nullptr);
        if (inner < 0)
            return;
        const int outer = socket(AF_INET, SOCK_STREAM, 0);
        if (outer < 0 || connect(outer, (sockaddr*)&mTarget, sizeof(mTarget)) != 0) {
            close(inner);
            if (outer >= 0)
                close(outer);
            return;
        }
        pairs.emplace_back(inner, outer);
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
    pid_t mRelay = -1;
    int mStop = -1; // the write end of the relay's stop pipe
};
