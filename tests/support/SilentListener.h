// A loopback TCP listener that never accepts and never answers: the kernel
// completes every connection, then nothing is ever sent. It stands for a
// hung server. Closing it resets the connections still waiting.
#pragma once

class SilentListener {
public:
    SilentListener(); // on 127.0.0.1, a free port
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return mPort; } // 0 when no listener could be made

private:
    int mFd = -1;
    int mPort = 0;
};
