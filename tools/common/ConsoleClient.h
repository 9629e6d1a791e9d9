#ifndef TOOLS_CONSOLECLIENT_H
#define TOOLS_CONSOLECLIENT_H

#include <cstdint>
#include <string>

// An operator at the logger's console: a TCP client (on 127.0.0.1 unless
// told another dotted IPv4 address) that reads
// the greeting, then sends requests and collects each reply up to the next
// prompt. Every wait is bounded; a console that does not answer in time
// makes the call throw std::runtime_error with what had arrived.
class ConsoleClient {
public:
    // Connects, trying again while nothing listens yet, and, unless told not
    // to, reads the greeting up to its prompt.
    explicit ConsoleClient(uint16_t port, double timeoutSeconds = 20, bool readGreeting = true,
                           const std::string& host = "127.0.0.1");
    ~ConsoleClient();

    ConsoleClient(const ConsoleClient&) = delete;
    ConsoleClient& operator=(const ConsoleClient&) = delete;

    // Reads the greeting up to its prompt, for a client made without it (one
    // that waits behind another session).
    void ReadGreeting();
    // The greeting without the prompt that follows it.
    const std::string& Greeting() const { return _greeting; }
    // The prompt as the console sends it, such as "\r\nBuoy Logger, Aye ==> ".
    const std::string& Prompt() const { return _prompt; }

    // Sends request as one write and returns the reply up to the next
    // prompt, or up to the connection's end (see Closed). Needs the prompt
    // of the greeting.
    std::string Ask(const std::string& request);
    // Sends bytes as one write.
    void Send(const std::string& bytes);
    // Everything up to and including text, or up to the connection's end.
    std::string ReadUntil(const std::string& text);
    // Everything until the console closes the connection.
    std::string ReadToEnd();
    // Whether a read has seen the connection end (closed or reset).
    bool Closed() const { return _closed; }
    // Ends the connection from this side, without quit.
    void Drop();
    // Ends it with a reset instead of a close, as a crashed client's system
    // or a middle box does.
    void Reset();

private:
    // Reads once into _pending; false when the connection has ended.
    bool receive(double secondsLeft);

    int _socket;
    double _timeout;
    bool _closed;
    std::string _pending;
    std::string _greeting;
    std::string _prompt;
};

#endif
