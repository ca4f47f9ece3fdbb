// A slow network between a PC and the database, where the kernel here has no
// way to delay packets: a TCP proxy in the database's network namespace that
// holds every chunk for a while before passing it on, each way.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace labnet {

class SlowProxy {
public:
    // Listens on `address` (a free port) in `netns`, passing on to
    // `address`:`port` there.
    SlowProxy(const std::string& netns, const std::string& address, int port);
    ~SlowProxy();
    SlowProxy(const SlowProxy&) = delete;
    SlowProxy& operator=(const SlowProxy&) = delete;

    // 0 when it could not listen.
    int port() const { return listenPort_; }
    // How long each chunk waits, each way, from now on.
    void SetDelayMs(int ms) { delayMs_ = ms; }

private:
    struct Pump;
    void Serve(const std::string& netns, const std::string& address, int port);

    std::atomic<int> delayMs_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<int> listenPort_{0};
    int listening_ = -1;
    std::thread acceptor_;
    std::vector<std::unique_ptr<Pump>> pumps_;
};

}  // namespace labnet
