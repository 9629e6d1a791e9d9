/*
 * Serves the live page and each viewer's event stream over one LiveFeed using cpp-httplib. The
 * constructor registers the routes and binds. It then starts a listener thread, and a ticker
 * thread that calls the feed's Tick every 100 ms. Each /events request subscribes a viewer on the
 * feed and writes that viewer's frames until the browser leaves or stopping is set, and then
 * unsubscribes it. The atomic streams counter, shared by the request threads, caps how many
 * streams run at once. The destructor raises stopping, closes the feed, stops the server and joins
 * both threads.
 */
#include "LiveServer.h"

// cppcheck-suppress missingIncludeSystem ; a system header cppcheck does not search
#include <httplib.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "LiveAssets.h"

namespace {

// Threads for the page's own requests besides the streams, so a full server
// can still say that it is full.
const int SpareThreads = 4;
// The ticker's period; a stream waits up to twice this for each frame.
const auto TickEvery = std::chrono::milliseconds(100);
// A silent stream gets a comment this often, so a gone browser is noticed.
const int KeepAliveTicks = 10;

// A missing or unparseable value gives the fallback; std::stod also takes a numeric prefix, so
// "30s" reads as 30.
double parameter(const httplib::Request& request, const char* name, double fallback) {
    if (!request.has_param(name)) return fallback;
    try {
        return std::stod(request.get_param_value(name));
    } catch (const std::exception&) {
        return fallback;
    }
}

}  // namespace

struct LiveServer::Impl {
    LiveFeed& feed;
    httplib::Server server;
    std::string url;
    // Streams being served now, changed by the pool's request threads.
    std::atomic<int> streams{0};
    // Set first in the destructor; every stream loop and the ticker test it.
    std::atomic<bool> stopping{false};
    std::thread listener, ticker;

    explicit Impl(LiveFeed& f) : feed(f) {}

    void Stream(const httplib::Request& request, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        // Increment first, then compare, so two requests racing for the last place get different
        // counts and only one passes. With 16 streams open the next makes 17, which is over
        // MostViewers, so it is taken back and that browser gets one "full" event telling it to
        // retry after 10 s.
        if (++streams > MostViewers) {
            --streams;
            response.set_content("retry: 10000\nevent: full\ndata: {\"most\":" + std::to_string(MostViewers) + "}\n\n",
                                 "text/event-stream");
            return;
        }
        std::vector<std::string> only;
        if (request.has_param("only")) {
            std::istringstream names(request.get_param_value("only"));
            // Comma-separated names; "a,,b" yields an empty name between "a" and "b".
            for (std::string name; std::getline(names, name, ',');) only.push_back(name);
        }
        // Only the value "1" turns full on.
        const bool full = request.has_param("full") && request.get_param_value("full") == "1";
        // Defaults are a window of 120 and 1000 points; a fractional points value is truncated.
        auto viewer = feed.Subscribe(parameter(request, "window", 120), static_cast<int>(parameter(request, "points", 1000)),
                                     full, only);
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, viewer](size_t, httplib::DataSink& sink) {
                // httplib calls this provider again after each true return, so one call writes
                // either one frame or a keep-alive comment. The comment follows ten empty waits of
                // up to 200 ms each, about two seconds of silence.
                for (int quiet = 0; !stopping;) {
                    const std::string frame = feed.NextFrame(viewer, TickEvery * 2);
                    if (frame.empty() && ++quiet < KeepAliveTicks) continue;
                    const std::string text = frame.empty() ? std::string(": still here\n\n") : frame;
                    // A browser that went away or stalls past the write
                    // timeout ends its stream.
                    return sink.write(text.data(), text.size());
                }
                // Reached only once stopping is set: false ends the stream.
                return false;
            },
            [this, viewer](bool) {
                // Runs however the stream ends, giving back both the viewer and the place counted
                // at the start.
                feed.Unsubscribe(viewer);
                --streams;
            });
    }
};

bool LiveServer::Available() { return true; }

LiveServer::LiveServer(LiveFeed& feed, const std::string& address, uint16_t port)
    : _impl(std::make_unique<Impl>(feed)) {
    httplib::Server& server = _impl->server;
    // 16 threads for streams plus 4 spare, so a request beyond the cap still gets a thread on
    // which to be told the server is full.
    server.new_task_queue = [] { return new httplib::ThreadPool(MostViewers + SpareThreads); };
    // An idle kept-alive connection would hold a thread of the pool.
    server.set_keep_alive_max_count(1);
    // Write timeout 2 s, read timeout 5 s.
    server.set_write_timeout(2, 0);
    server.set_read_timeout(5, 0);
    // Nothing from elsewhere: the page may load only what this server serves.
    server.set_default_headers({{"Content-Security-Policy",
                                 "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
                                 "img-src 'self'; frame-ancestors 'none'"},
                                {"X-Content-Type-Options", "nosniff"}});
    server.Get("/", [](const httplib::Request&, httplib::Response& r) {
        r.set_content(LivePageHtml, "text/html; charset=utf-8");
    });
    server.Get("/live.js", [](const httplib::Request&, httplib::Response& r) {
        r.set_content(LivePageScript, "text/javascript; charset=utf-8");
    });
    server.Get("/live.css", [](const httplib::Request&, httplib::Response& r) {
        r.set_content(LivePageStyle, "text/css; charset=utf-8");
    });
    server.Get("/health", [this](const httplib::Request&, httplib::Response& r) {
        r.set_header("Cache-Control", "no-store");
        r.set_content(_impl->feed.HealthJson(), "application/json");
    });
    server.Get("/events", [this](const httplib::Request& q, httplib::Response& r) { _impl->Stream(q, r); });

    // bind_to_any_port returns the chosen port or a negative value, while bind_to_port only
    // reports success; -1 marks its failure so that any non-positive result throws.
    int bound = port;
    if (port == 0) {
        bound = server.bind_to_any_port(address);
    } else if (!server.bind_to_port(address, port)) {
        bound = -1;
    }
    if (bound <= 0) throw std::runtime_error("cannot serve on " + address + ":" + std::to_string(port));
    // Built from the bound port, so with port 0 the URL shows the port actually picked.
    _impl->url = "http://" + address + ":" + std::to_string(bound) + "/";
    // listen_after_bind blocks until stop, hence its own thread.
    _impl->listener = std::thread([this] { _impl->server.listen_after_bind(); });
    _impl->ticker = std::thread([this] {
        while (!_impl->stopping) {
            std::this_thread::sleep_for(TickEvery);
            _impl->feed.Tick();
        }
    });
}

LiveServer::~LiveServer() {
    // Raised before the server stops so the stream loops leave at their next check instead of
    // holding pool threads; the joins come last because both threads use _impl.
    _impl->stopping = true;
    _impl->feed.Close();
    _impl->server.stop();
    _impl->listener.join();
    _impl->ticker.join();
}

std::string LiveServer::Url() const { return _impl->url; }
