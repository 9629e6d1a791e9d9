#include "ToolOptions.h"

#include <iostream>
#include <stdexcept>

#include "OptionNumbers.h"

#ifndef LOGGER_VERSION
#error "LOGGER_VERSION is set by the build"
#endif

ToolOptions::ToolOptions(const std::string& tool, const std::string& description)
    : app_(description, tool), tool_(tool) {
    app_.set_version_flag("--version", tool + " " + LOGGER_VERSION, "Print the version and exit");
}

const char* ToolOptions::Version() { return LOGGER_VERSION; }

uint64_t ToolOptions::CheckedWhole(const std::string& names, const std::string& text, uint64_t minimum, uint64_t maximum) {
    try {
        return WholeOption(text, minimum, maximum);
    } catch (const std::invalid_argument&) {
        throw CLI::ValidationError(names, "'" + text + "' is not a whole number from " + std::to_string(minimum) +
                                   " to " + std::to_string(maximum));
    }
}

CLI::Option* ToolOptions::Real(const std::string& names, double& target, double minimum, double maximum,
                               const std::string& help) {
    return app_
        .add_option_function<std::string>(
            names,
            [&target, names, minimum, maximum](const std::string& text) {
                try {
                    target = RealOption(text, minimum, maximum);
                } catch (const std::invalid_argument&) {
                    throw CLI::ValidationError(names, "'" + text + "' is not a number from " + std::to_string(minimum) +
                                               " to " + std::to_string(maximum));
                }
            },
            help)
        ->type_name("X");
}

CLI::Option* ToolOptions::Port(const std::string& names, uint16_t& target, const std::string& help) {
    return Whole(names, target, 1, 65535, help);
}

int ToolOptions::Parse(int argc, char** argv) {
    try {
        app_.parse(argc, argv);
        return -1;
    } catch (const CLI::CallForHelp&) {
        std::cout << app_.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app_.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::cout << app_.version() << '\n';
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << tool_ << ": " << e.what() << "\nRun '" << tool_ << " --help' for the options.\n";
        return 2;
    }
}
