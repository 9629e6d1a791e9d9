// An operator's console session from a script: connects to the logger's
// console, sends each command given on the command line as
// one request and prints the replies. A "shutdown" is answered by the next
// argument ("yes" or anything else). The session ends with "quit" unless
// the logger closed it.

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "ConsoleClient.h"
#include "ToolOptions.h"

namespace {

std::string printable(const std::string& reply) {
    std::string text;
    for (char c : reply)
        if (c != '\r') text += c;
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    uint16_t port = 2323;
    double timeout = 20;
    std::vector<std::string> commands;
    ToolOptions options("logger_console",
                        "An operator's console session from a script: each COMMAND is one request to the\n"
                        "logger's console (\"setscale 2\" is one argument); the argument after \"shutdown\"\n"
                        "answers it (\"yes\" confirms). Example: logger_console --port 2000 status shutdown yes");
    options.Address("--host", host, "the logger's address (default 127.0.0.1)");
    options.Port("--port", port, "the logger's console port (default 2323)");
    options.Real("--timeout", timeout, 0.001, 86400, "longest wait for a reply in seconds (default 20)");
    options.Texts("COMMAND", commands, "requests, in order").Required();
    const int status = options.Parse(argc, argv);
    if (status >= 0) return status;
    try {
        ConsoleClient console(port, timeout, true, host);
        std::cout << printable(console.Greeting()) << std::endl;
        bool answering = false;  // the previous command asked "Are you sure?"
        for (const std::string& command : commands) {
            std::cout << (answering ? "" : printable(console.Prompt())) << command << std::flush;
            answering = command == "shutdown";
            if (answering) {
                console.Send(command + "\r\n");
                std::cout << printable(console.ReadUntil("Are you sure? ")) << std::flush;
            } else {
                // Numeric replies start without a line break; the next prompt brings one.
                const std::string reply = printable(console.Ask(command + "\r\n"));
                std::cout << (reply.empty() || reply[0] == '\n' ? "" : "\n") << reply << std::flush;
            }
            if (console.Closed()) break;
        }
        std::cout << std::endl;
        if (!console.Closed()) console.Send("quit\r\n");
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "logger_console: " << e.what() << std::endl;
        return 1;
    }
}
