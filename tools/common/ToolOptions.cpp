/*
 * Wraps one CLI11 application per tool. Each numeric, address or custom option takes the raw word
 * and runs a callback during Parse. That callback validates the word, stores it into the caller's
 * variable, and turns any rejection into CLI::ValidationError, so Parse reports every bad value in
 * one form. Targets are held by reference and must outlive Parse. Option holds a pointer owned by
 * the application, so it is usable only while the ToolOptions lives.
 */
#include "ToolOptions.h"

#include <CLI/CLI.hpp>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <iostream>
#include <utility>
#include <stdexcept>

#include "OptionNumbers.h"

#ifndef LOGGER_VERSION
#error "LOGGER_VERSION is set by the build"
#endif

ToolOptions::ToolOptions(const std::string& tool, const std::string& description)
    : app_(std::make_unique<CLI::App>(description, tool)), tool_(tool) {
    // CLI11 reports --version by throwing CallForVersion, which Parse turns into the printed text
    // and status 0.
    app_->set_version_flag("--version", tool + " " + LOGGER_VERSION, "Print the version and exit");
}

ToolOptions::~ToolOptions() = default;

ToolOptions::Option& ToolOptions::Option::Required() {
    option_->required();
    return *this;
}

ToolOptions::Option& ToolOptions::Option::TypeName(const std::string& name) {
    option_->type_name(name);
    return *this;
}

ToolOptions::Option& ToolOptions::Option::OneValuePerUse() {
    // With extra arguments off, each use takes one word; TakeAll keeps the values of all uses
    // instead of only the last.
    option_->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    return *this;
}

// count() is how often the option appeared, so this only means something after Parse.
bool ToolOptions::Option::Given() const { return option_->count() > 0; }

ToolOptions::Option ToolOptions::Flag(const std::string& names, bool& target, const std::string& help) {
    return Option(app_->add_flag(names, target, help));
}

ToolOptions::Option ToolOptions::Text(const std::string& names, std::string& target, const std::string& help) {
    return Option(app_->add_option(names, target, help));
}

ToolOptions::Option ToolOptions::Texts(const std::string& names, std::vector<std::string>& target,
                                       const std::string& help) {
    return Option(app_->add_option(names, target, help));
}

const char* ToolOptions::Version() { return LOGGER_VERSION; }

namespace {

// A bound as a person writes it: 0.001, 86400, 1e+06.
std::string shortNumber(double value) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

ToolOptions::Option ToolOptions::WholeNumber(const std::string& names, std::function<void(uint64_t)> store,
                                             uint64_t minimum, uint64_t maximum, const std::string& help) {
    // A string option, so WholeOption rather than CLI11's own conversion decides validity. For
    // example, with bounds 1..65535 the word 70000 fails as "'70000' is not a whole number from 1
    // to 65535".
    CLI::Option* option = app_->add_option_function<std::string>(
        names,
        [names, store = std::move(store), minimum, maximum](const std::string& text) {
            uint64_t value = 0;
            try {
                value = WholeOption(text, minimum, maximum);
            } catch (const std::invalid_argument&) {
                throw CLI::ValidationError(names, "'" + text + "' is not a whole number from " +
                                                      std::to_string(minimum) + " to " + std::to_string(maximum));
            }
            // Reached only for a value that passed, so a bad word leaves the target unchanged.
            store(value);
        },
        help + " [" + std::to_string(minimum) + ".." + std::to_string(maximum) + "]");
    option->type_name("N");
    return Option(option);
}

ToolOptions::Option ToolOptions::Real(const std::string& names, double& target, double minimum, double maximum,
                                      const std::string& help) {
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks): CLI11 keeps the copied callback in the option
    return Option(app_->add_option_function<std::string>(
            names,
            [&target, names, minimum, maximum](const std::string& text) {
                try {
                    // The target is written only when RealOption accepts; the help shows bounds
                    // such as [0.001..86400].
                    target = RealOption(text, minimum, maximum);
                } catch (const std::invalid_argument&) {
                    throw CLI::ValidationError(names, "'" + text + "' is not a number from " + shortNumber(minimum) +
                                               " to " + shortNumber(maximum));
                }
            },
            help + " [" + shortNumber(minimum) + ".." + shortNumber(maximum) + "]")
                      ->type_name("X"));
}

ToolOptions::Option ToolOptions::Port(const std::string& names, uint16_t& target, const std::string& help) {
    // Goes through Whole with uint16_t; the maximum of 65535 keeps the cast to the port type from
    // truncating.
    return Whole(names, target, 1, 65535, help);
}

ToolOptions::Option ToolOptions::Address(const std::string& names, std::string& target, const std::string& help) {
    return Custom(
        names,
        [&target](const std::string& text) {
            in_addr parsed;
            // inet_pton takes only dotted decimal, so a host name is refused and nothing is
            // resolved.
            if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
                throw std::invalid_argument("'" + text + "' is not a dotted IPv4 address such as 192.168.1.10");
            target = text;
        },
        "A.B.C.D", help);
}

ToolOptions::Option ToolOptions::Custom(const std::string& names, std::function<void(const std::string&)> read,
                                        const std::string& typeName, const std::string& help) {
    return Option(app_->add_option_function<std::string>(
            names,
            [names, read = std::move(read)](const std::string& text) {
                try {
                    read(text);
                } catch (const std::invalid_argument& e) {
                    // The reader's own reason becomes the message; out_of_range, as std::stoul
                    // throws for a value too large, gets a generic one.
                    throw CLI::ValidationError(names, e.what());
                } catch (const std::out_of_range&) {
                    throw CLI::ValidationError(names, "'" + text + "' is out of range");
                }
            },
            help)
                      ->type_name(typeName));
}

int ToolOptions::Parse(int argc, char** argv) {
    try {
        app_->parse(argc, argv);
        // By here CLI11 has run every option's callback, so the targets hold their values.
        return -1;
    } catch (const CLI::CallForHelp&) {
        std::cout << app_->help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app_->help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::cout << app_->version() << '\n';
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << tool_ << ": " << e.what() << "\nRun '" << tool_ << " --help' for the options.\n";
        return 2;
    }
}
