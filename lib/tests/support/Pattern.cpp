/*
 * Keeps the std::regex behind a pointer to a type completed only here, so only this file
 * instantiates the regex templates. Each query forwards to std::regex_match, std::regex_search,
 * std::sregex_iterator or std::regex_replace and turns a match into strings.
 */
#include "Pattern.h"

#include <regex>

struct Pattern::Compiled {
    std::regex expression;
};

namespace {

// Element 0 is the whole match, then each group in order; a group that took no part gives an empty
// string.
Pattern::Groups groups(const std::smatch& match) {
    Pattern::Groups all;
    for (const auto& group : match) all.push_back(group.str());
    return all;
}

}  // namespace

// An invalid expression throws std::regex_error here.
Pattern::Pattern(const std::string& expression) : compiled(new Compiled{std::regex(expression)}) {}
// Defaulted here, where Compiled is complete, as std::unique_ptr needs to destroy it.
Pattern::~Pattern() = default;
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;

bool Pattern::Matches(const std::string& text) const { return std::regex_match(text, compiled->expression); }

bool Pattern::FoundIn(const std::string& text) const { return std::regex_search(text, compiled->expression); }

Pattern::Groups Pattern::Match(const std::string& text) const {
    std::smatch match;
    return std::regex_match(text, match, compiled->expression) ? groups(match) : Groups();
}

Pattern::Groups Pattern::Search(const std::string& text) const {
    std::smatch match;
    return std::regex_search(text, match, compiled->expression) ? groups(match) : Groups();
}

std::vector<Pattern::Groups> Pattern::SearchAll(const std::string& text) const {
    std::vector<Groups> all;
    for (std::sregex_iterator match(text.begin(), text.end(), compiled->expression), end; match != end; ++match)
        all.push_back(groups(*match));
    return all;
}

std::string Pattern::Replace(const std::string& text, const std::string& format) const {
    return std::regex_replace(text, compiled->expression, format);
}
