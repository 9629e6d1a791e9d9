/*
 * Talks to a text console over TCP, where every reply ends in a prompt. The constructor retries
 * the connection every 20 ms until the timeout and can then read the greeting. That greeting is
 * split at its last CRLF into the greeting text and the prompt, and Ask later reads up to that
 * prompt. Incoming bytes gather in _pending through receive. receive throws once the deadline
 * passes and marks _closed at end of stream. Bytes read past a match stay in _pending for the next
 * read.
 */
#include "ConsoleClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Converts fractional seconds to the clock's own duration type before adding them to now.
Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

double secondsUntil(Clock::time_point deadline) {
    return std::chrono::duration<double>(deadline - Clock::now()).count();
}

// Makes one attempt and returns −1 when the connection is refused. It throws only if no socket can
// be created, and it closes a socket whose connect failed rather than reuse it.
int connectOnce(const in_addr& host, uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) throw std::runtime_error("ConsoleClient: socket failed");
    sockaddr_in console{};
    console.sin_family = AF_INET;
    console.sin_port = htons(port);
    console.sin_addr = host;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&console), sizeof console) == 0) return s;
    ::close(s);
    return -1;
}

const char* const PromptEnd = ", Aye ==> ";

}  // namespace

ConsoleClient::ConsoleClient(uint16_t port, double timeoutSeconds, bool readGreeting, const std::string& host)
    : _socket(-1), _timeout(timeoutSeconds), _closed(false) {
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1)
        throw std::runtime_error("ConsoleClient: '" + host + "' is not a dotted IPv4 address");
    // The deadline is checked after each failed attempt: with a 2 s timeout and a 20 ms pause, the
    // connection is tried roughly 100 times.
    const Clock::time_point deadline = after(timeoutSeconds);
    while ((_socket = connectOnce(address, port)) < 0) {
        if (Clock::now() > deadline)
            throw std::runtime_error("ConsoleClient: nothing listens on " + host + " port " + std::to_string(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (readGreeting) ReadGreeting();
}

void ConsoleClient::ReadGreeting() {
    const std::string text = ReadUntil(PromptEnd);
    if (_closed) throw std::runtime_error("ConsoleClient: the console closed before its prompt: " + text);
    // The last CRLF marks where the prompt starts, so "Hello\r\nX, Aye ==> " gives the greeting
    // "Hello" and the prompt "\r\nX, Aye ==> ", CRLF included.
    const size_t promptStart = text.rfind("\r\n");
    if (promptStart == std::string::npos) throw std::runtime_error("ConsoleClient: no prompt in: " + text);
    _greeting = text.substr(0, promptStart);
    _prompt = text.substr(promptStart);
}

ConsoleClient::~ConsoleClient() { Drop(); }

void ConsoleClient::Drop() {
    if (_socket >= 0) ::close(_socket);
    _socket = -1;
}

void ConsoleClient::Reset() {
    if (_socket < 0) return;
    // Lingering on with a zero timeout makes the close reset the connection rather than shut it
    // down in order.
    const linger abort = {1, 0};
    (void)::setsockopt(_socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    Drop();
}

void ConsoleClient::Send(const std::string& bytes) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. A send that is short counts as a
    // failure.
    if (::send(_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("ConsoleClient: could not send the request");
}

std::string ConsoleClient::Ask(const std::string& request) {
    Send(request);
    std::string reply = ReadUntil(_prompt);
    const size_t size = reply.size(), promptSize = _prompt.size();
    // The prompt is stripped only when it ends the reply. If the console closed before prompting,
    // whatever arrived is returned whole.
    if (size >= promptSize && reply.compare(size - promptSize, promptSize, _prompt) == 0)
        reply.resize(size - promptSize);
    return reply;
}

std::string ConsoleClient::ReadUntil(const std::string& text) {
    const Clock::time_point deadline = after(_timeout);
    size_t found;
    // If the stream ends first, everything pending is handed back without the awaited text, and
    // _pending is left empty.
    while ((found = _pending.find(text)) == std::string::npos) {
        if (_closed || !receive(secondsUntil(deadline))) {
            std::string all;
            all.swap(_pending);
            return all;
        }
    }
    std::string reply = _pending.substr(0, found + text.size());
    _pending.erase(0, found + text.size());
    return reply;
}

std::string ConsoleClient::ReadToEnd() {
    const Clock::time_point deadline = after(_timeout);
    // Reads until the peer closes the connection. A timeout throws from receive instead of
    // returning.
    while (!_closed && receive(secondsUntil(deadline))) {
    }
    std::string all;
    all.swap(_pending);
    return all;
}

bool ConsoleClient::receive(double secondsLeft) {
    pollfd ready{_socket, POLLIN, 0};
    // The poll timeout is in whole milliseconds, and the +1 keeps a small remainder such as 0.0004
    // s from becoming 0 ms. Once no time is left, no poll is made and the call throws with the
    // text received so far.
    const int waited = secondsLeft > 0 ? ::poll(&ready, 1, static_cast<int>(secondsLeft * 1000) + 1) : 0;
    if (waited <= 0)
        throw std::runtime_error("ConsoleClient: no answer in time; received so far: \"" + _pending + "\"");
    char buffer[4096];
    const ssize_t count = ::recv(_socket, buffer, sizeof buffer, 0);
    // An interrupted recv reports success with nothing added, so the caller's loop polls again.
    if (count < 0 && errno == EINTR) return true;
    if (count <= 0) {
        _closed = true;
        return false;
    }
    _pending.append(buffer, static_cast<size_t>(count));
    return true;
}
