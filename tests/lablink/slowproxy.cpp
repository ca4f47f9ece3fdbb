/*
 * Relays TCP connections from a port inside a network namespace to a given address and holds the
 * bytes back by delayMs_ in both directions. One acceptor thread enters the namespace, listens and
 * connects onward, and gives each relayed connection two Pumps, one per direction. In a Pump the
 * reader queues chunks with the time they fall due, and the writer sends them in that order. The
 * destructor raises stopping_, which the threads check between short waits, and then joins the
 * acceptor, which takes down the pumps.
 */
#include "slowproxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

namespace labnet {

using Clock = std::chrono::steady_clock;

// One direction of one connection: a reader that stamps each chunk and a
// writer that sends it once its time has come.
struct SlowProxy::Pump {
    Pump(int from, int to, const std::atomic<int>& delayMs, const std::atomic<bool>& stopping)
        : from_(from), to_(to), delayMs_(delayMs), stopping_(stopping)
    {
        // Started in the body, when the mutex, the queue and the flags that both threads use are
        // already constructed.
        reader_ = std::thread([this] { Read(); });
        writer_ = std::thread([this] { Write(); });
    }
    ~Pump()
    {
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex, so the writer cannot test its condition, miss the notification
            // and then go to sleep.
            done_ = true;
        }
        ready_.notify_all();
        // The reader watches stopping_, not done_: unless its stream has ended, stopping_ must be
        // set before a Pump is destroyed, or this join keeps waiting.
        reader_.join();
        writer_.join();
    }
    void Read()
    {
        char chunk[16384];
        for (long i = 0; i < 100'000'000 && !stopping_; ++i) {
            pollfd p{from_, POLLIN, 0};
            // The timeout lets a quiet connection notice stopping_ within about 100 ms.
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::recv(from_, chunk, sizeof chunk, 0);
            std::lock_guard lock(mutex_);
            // A close and an error both become an end chunk, delayed like data, so the close
            // cannot overtake the bytes before it.
            if (n <= 0) {
                queue_.push_back({Clock::now() + std::chrono::milliseconds(delayMs_), {}, true});
                ready_.notify_all();
                return;
            }
            // The delay is read for each chunk: bytes read at 1000 ms with a delay of 200 fall due
            // at 1200, and a later change affects later chunks only.
            queue_.push_back({Clock::now() + std::chrono::milliseconds(delayMs_),
                              std::string(chunk, static_cast<std::size_t>(n)), false});
            ready_.notify_all();
        }
    }
    void Write()
    {
        for (long i = 0; i < 100'000'000; ++i) {
            std::unique_lock lock(mutex_);
            // Setting stopping_ notifies nobody, so the wait also ends by itself every 100 ms.
            ready_.wait_for(lock, std::chrono::milliseconds(100),
                            [&] { return done_ || !queue_.empty(); });
            if (stopping_ || done_)
                return;
            if (queue_.empty())
                continue;
            const auto due = queue_.front().due;
            if (Clock::now() < due) {
                // The front chunk goes first whatever arrives meanwhile, so new chunks do not end
                // this wait. done_ does, which spares the teardown a long delay.
                ready_.wait_until(lock, due, [&] { return done_.load(); });
                continue;
            }
            Chunk c = std::move(queue_.front());
            queue_.pop_front();
            // send can block on a slow receiver, and the reader must be able to queue chunks
            // meanwhile.
            lock.unlock();
            // Closes the sending half only; the opposite Pump can still carry its direction.
            if (c.end) {
                ::shutdown(to_, SHUT_WR);
                return;
            }
            // send may take only a part: of 16384 bytes, 10000 sent leave 6384 for the next round.
            // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would kill
            // the test.
            for (std::size_t sent = 0; sent < c.bytes.size();) {
                const ssize_t n =
                    ::send(to_, c.bytes.data() + sent, c.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                sent += static_cast<std::size_t>(n);
            }
        }
    }

    struct Chunk {
        Clock::time_point due;
        std::string bytes;
        bool end = false;
    };
    int from_, to_;
    // Both flags belong to the proxy and have to outlive the pump's threads.
    const std::atomic<int>& delayMs_;
    const std::atomic<bool>& stopping_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Chunk> queue_;
    std::atomic<bool> done_{false};
    std::thread reader_, writer_;
};

SlowProxy::SlowProxy(const std::string& netns, const std::string& address, int port)
{
    std::promise<void> listening;
    auto up = listening.get_future();
    // The strings and the port are copied because the thread outlives this constructor. The
    // promise is a local taken by reference, so the thread must not use it after set_value.
    acceptor_ = std::thread([&, netns, address, port] {
        // The namespace is this thread's only.
        const int ns = ::open(netns.c_str(), O_RDONLY | O_CLOEXEC);
        if (ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0) {
            listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // The port stays 0, so the kernel picks a free one and getsockname reads it back.
            sockaddr_in at{};
            at.sin_family = AF_INET;
            ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
            socklen_t size = sizeof at;
            if (::bind(listening_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
                ::listen(listening_, 64) == 0 &&
                ::getsockname(listening_, reinterpret_cast<sockaddr*>(&at), &size) == 0)
                listenPort_ = ntohs(at.sin_port);
        }
        if (ns >= 0)
            ::close(ns);
        // Reached on failure too; otherwise the constructor would wait forever.
        listening.set_value();
        if (listenPort_ != 0)
            Serve(netns, address, port);
    });
    up.wait();
}

void SlowProxy::Serve(const std::string&, const std::string& address, int port)
{
    std::vector<int> fds;
    for (long i = 0; i < 100'000'000 && !stopping_; ++i) {
        pollfd p{listening_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int client = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Made in this thread, so the outgoing connection also starts inside the namespace.
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
        if (::connect(server, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            ::close(client);
            ::close(server);
            continue;
        }
        // Without this, Nagle's algorithm could hold small writes back and add to the chosen
        // delay.
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        pumps_.push_back(std::make_unique<Pump>(client, server, delayMs_, stopping_));
        pumps_.push_back(std::make_unique<Pump>(server, client, delayMs_, stopping_));
        // Two pumps share each descriptor, so neither closes it; they are kept until Serve ends.
        fds.push_back(client);
        fds.push_back(server);
    }
    // Joins the pump threads before the descriptors are closed; a running thread could otherwise
    // use a number already given to another file.
    pumps_.clear();
    for (int fd : fds)
        ::close(fd);
}

SlowProxy::~SlowProxy()
{
    // The flag comes first, or the join would not end; the listening socket is closed last because
    // the acceptor polls it.
    stopping_ = true;
    if (acceptor_.joinable())
        acceptor_.join();
    if (listening_ >= 0)
        ::close(listening_);
}

}  // namespace labnet
