#pragma once
// How the loopback fakes' cpp-httplib servers treat kept-alive connections: served each at once
// (serveManyConnections), and ended at a stop (endServedConnections).
#include <httplib.h>

#include "cpu_list.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vexarin::test {

// VEXARIN_FAKES_CPUS ("0,1"): the fakes serve on those cores. They stand in for remote servers, so a
// benchmark that loads the app's own cores keeps their work (building an answer from the sample
// data takes milliseconds) off the cores it measures. Unset, they run where the process runs.
inline void placeFakeWorker() {
    const cpu_set_t set = cpuSetFromList(std::getenv("VEXARIN_FAKES_CPUS"));
    if (CPU_COUNT(&set) > 0) ::sched_setaffinity(0, sizeof set, &set);
}

// cpp-httplib holds a worker for each kept-alive connection until its keep-alive runs out (5 s), and
// its pool has eight by default: a ninth connection waits those 5 s before it is read. The app's
// clients each pool connections of their own, so a fake they share serves every connection at once,
// with a worker started only when none is free (most fixtures need two or three).
class OnDemandWorkers : public httplib::TaskQueue {
public:
    ~OnDemandWorkers() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_stopping) {  // the server enqueues nothing after its stop; serve it here rather than drop it
            lock.unlock();
            fn();
            return;
        }
        m_jobs.push_back(std::move(fn));
        // Each waiting job has a worker of its own: a job left behind another connection would wait
        // out that connection's keep-alive. A new worker counts as idle from its start.
        if (m_jobs.size() > size_t(m_idle)) {
            ++m_idle;
            m_threads.emplace_back([this] { work(); });
        }
        lock.unlock();
        m_wake.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping) return;
            m_stopping = true;
        }
        m_wake.notify_all();
        // Workers are only started under the lock, and never after the stop was set.
        for (std::thread& t : m_threads) t.join();
    }

private:
    void work() {
        placeFakeWorker();
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
            if (m_jobs.empty()) break;  // stopping, and nothing is left to serve
            std::function<void()> fn = std::move(m_jobs.front());
            m_jobs.pop_front();
            --m_idle;
            lock.unlock();
            fn();
            lock.lock();
            ++m_idle;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    int m_idle = 0;
    bool m_stopping = false;
};

inline void serveManyConnections(httplib::Server& server) {
    server.new_task_queue = [] { return new OnDemandWorkers; };
}

// Ends the connections a loopback server of this process has accepted on `port`, so its stop does
// not wait for their idle keep-alive to run out (a client's connection pool keeps them open after
// the last answer; cpp-httplib's workers then sit out the whole keep-alive timeout).
//
// Only sockets whose own address is 127.0.0.1:<port> are touched: those are the server's accepted
// connections. The client ends of the same connections have the port as their peer, not their own.
inline void endServedConnections(int port) {
    if (port <= 0) return;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd == ::dirfd(dir)) continue;
        int type = 0;
        socklen_t typeLen = sizeof type;
        if (::getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &type, &typeLen) != 0 || type != SOCK_STREAM) continue;
        sockaddr_in own{};
        socklen_t len = sizeof own;
        if (::getsockname(int(fd), reinterpret_cast<sockaddr*>(&own), &len) != 0 || own.sin_family != AF_INET) continue;
        if (ntohs(own.sin_port) != port || own.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) continue;
        sockaddr_in peer{};
        socklen_t peerLen = sizeof peer;
        if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) continue;  // a listener
        ::shutdown(int(fd), SHUT_RDWR);
    }
    ::closedir(dir);
}

}  // namespace vexarin::test
