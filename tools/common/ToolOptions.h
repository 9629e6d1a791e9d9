#ifndef TOOLS_TOOLOPTIONS_H
#define TOOLS_TOOLOPTIONS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// CLI11 stays inside ToolOptions.cpp: it is header-only, and every file that
// includes it compiles its whole library again (several seconds each).
namespace CLI {
class App;
class Option;
}  // namespace CLI

// The command line of every tool, the common way: --help prints the usage on
// standard output and ends with status 0, --version prints the tool's name and
// the project's version, and a bad option or value prints one line naming it
// (and a hint to --help) on standard error and ends with status 2. Numbers are
// checked in full by the same reader everywhere (OptionNumbers). Names without
// a leading "-" are positional arguments.
class ToolOptions {
public:
    // An option as added, to refine further.
    class Option {
    public:
        explicit Option(CLI::Option* option) : option_(option) {}
        // The command line must give it.
        Option& Required();
        // The word for its value in the usage, such as FILE.
        Option& TypeName(const std::string& name);
        // A list option takes one value per use and keeps every use, so the
        // words after it stay positional arguments.
        Option& OneValuePerUse();
        // Whether the command line gave it.
        bool Given() const;

    private:
        CLI::Option* option_;
    };

    ToolOptions(const std::string& tool, const std::string& description);
    ~ToolOptions();
    ToolOptions(const ToolOptions&) = delete;
    ToolOptions& operator=(const ToolOptions&) = delete;

    // An option without a value: true when given.
    Option Flag(const std::string& names, bool& target, const std::string& help);
    // Any text.
    Option Text(const std::string& names, std::string& target, const std::string& help);
    // Texts: several values of one use, or of several uses.
    Option Texts(const std::string& names, std::vector<std::string>& target, const std::string& help);

    // A whole number within [minimum, maximum]; the whole text must be the number.
    template <typename T>
    Option Whole(const std::string& names, T& target, uint64_t minimum, uint64_t maximum, const std::string& help) {
        return WholeNumber(names, [&target](uint64_t value) { target = static_cast<T>(value); }, minimum, maximum,
                           help);
    }

    // A real number within [minimum, maximum].
    Option Real(const std::string& names, double& target, double minimum, double maximum, const std::string& help);

    // A TCP or UDP port, 1..65535.
    Option Port(const std::string& names, uint16_t& target, const std::string& help);

    // A dotted IPv4 address such as 192.168.1.10; never a host name, so
    // nothing is looked up.
    Option Address(const std::string& names, std::string& target, const std::string& help);

    // A value of a form of the tool's own: read throws std::invalid_argument
    // with the reason when the text is not one.
    Option Custom(const std::string& names, std::function<void(const std::string&)> read, const std::string& typeName,
                  const std::string& help);

    // Returns -1 when the tool goes on, otherwise the status to end with.
    int Parse(int argc, char** argv);

    // The project's version, as --version prints it.
    static const char* Version();

private:
    Option WholeNumber(const std::string& names, std::function<void(uint64_t)> store, uint64_t minimum,
                       uint64_t maximum, const std::string& help);

    std::unique_ptr<CLI::App> app_;
    std::string tool_;
};

#endif
