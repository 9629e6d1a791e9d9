#ifndef TOOLS_TOOLOPTIONS_H
#define TOOLS_TOOLOPTIONS_H

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <string>

// The command line of every tool, the common way: --help prints the usage on
// standard output and ends with status 0, --version prints the tool's name and
// the project's version, and a bad option or value prints one line naming it
// (and a hint to --help) on standard error and ends with status 2. Numbers are
// checked in full by the same reader everywhere (OptionNumbers).
class ToolOptions {
public:
    ToolOptions(const std::string& tool, const std::string& description);

    CLI::App& App() { return app_; }

    // A whole number within [minimum, maximum]; the whole text must be the number.
    template <typename T>
    CLI::Option* Whole(const std::string& names, T& target, uint64_t minimum, uint64_t maximum,
                       const std::string& help) {
        return app_
            .add_option_function<std::string>(
                names, [&target, names, minimum, maximum](const std::string& text) {
                    target = static_cast<T>(CheckedWhole(names, text, minimum, maximum));
                },
                help + " [" + std::to_string(minimum) + ".." + std::to_string(maximum) + "]")
            ->type_name("N");
    }

    // A real number within [minimum, maximum].
    CLI::Option* Real(const std::string& names, double& target, double minimum, double maximum,
                      const std::string& help);

    // A TCP or UDP port, 1..65535.
    CLI::Option* Port(const std::string& names, uint16_t& target, const std::string& help);

    // A dotted IPv4 address such as 192.168.1.10; never a host name, so
    // nothing is looked up.
    CLI::Option* Address(const std::string& names, std::string& target, const std::string& help);

    // A value of a form of the tool's own: read throws std::invalid_argument
    // with the reason when the text is not one.
    CLI::Option* Custom(const std::string& names, std::function<void(const std::string&)> read,
                        const std::string& typeName, const std::string& help);

    // Returns -1 when the tool goes on, otherwise the status to end with.
    int Parse(int argc, char** argv);

    // The project's version, as --version prints it.
    static const char* Version();

private:
    static uint64_t CheckedWhole(const std::string& names, const std::string& text, uint64_t minimum, uint64_t maximum);

    CLI::App app_;
    std::string tool_;
};

#endif
