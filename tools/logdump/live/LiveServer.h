#ifndef TOOLS_LIVESERVER_H
#define TOOLS_LIVESERVER_H

#include <cstdint>
#include <memory>
#include <string>

#include "LiveFeed.h"

// The live page over HTTP: the page and its own script and style, the
// health figures as JSON, and each viewer's stream as server-sent events.
// Read-only: nothing else is served, nothing is accepted.
class LiveServer {
public:
    // Live streams served at once; the next browser gets the page, a banner
    // saying the server is full, and a new try every 10 s.
    static constexpr int MostViewers = 16;

    // Whether this build has the server (cpp-httplib).
    static bool Available();

    // address: dotted IPv4; port 0 picks a free one. Throws std::runtime_error.
    LiveServer(LiveFeed& feed, const std::string& address, uint16_t port);
    ~LiveServer();
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    // "http://127.0.0.1:8080/"
    std::string Url() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

#endif
