// An operator's console session from a script: connects to the logger's
// console on this machine, sends each command given on the command line as
// one request and prints the replies. A "shutdown" is answered by the next
// argument ("yes" or anything else). The session ends with "quit" unless
// the logger closed it.

#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConsoleClient.h"

namespace {

const char* const Usage =
    "Usage: logger_console [--port N] [--timeout SECONDS] COMMAND...\n"
    "  --port N           the logger's console port (default 2323)\n"
    "  --timeout SECONDS  longest wait for a reply (default 20)\n"
    "Example: logger_console --port 2323 status shutdown yes\n";

std::string printable(const std::string& reply) {
    std::string text;
    for (char c : reply)
        if (c != '\r') text += c;
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    uint16_t port = 2323;
    double timeout = 20;
    std::vector<std::string> commands;
    try {
        for (int k = 1; k < argc; ++k) {
            const std::string word = argv[k];
            if ((word == "--port" || word == "--timeout") && k + 1 < argc) {
                const std::string value = argv[++k];
                if (word == "--port") port = static_cast<uint16_t>(std::stoul(value));
                else timeout = std::stod(value);
            } else {
                commands.push_back(word);
            }
        }
        if (commands.empty()) throw std::invalid_argument("no command given");
    } catch (const std::exception& e) {
        std::cerr << "logger_console: " << e.what() << '\n' << Usage;
        return 2;
    }
    try {
        ConsoleClient console(port, timeout);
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
