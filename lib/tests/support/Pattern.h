#pragma once
#include <memory>
#include <string>
#include <vector>

// A regular expression (std::regex's ECMAScript grammar, default flags) for
// checking printed text. It is compiled in the test helpers, once for all
// tests: std::regex's templates cost every file that uses them seconds of
// compiling in each build.
class Pattern {
public:
    // The whole match, then each group, as text; empty when nothing matched.
    using Groups = std::vector<std::string>;

    explicit Pattern(const std::string& expression);
    ~Pattern();
    Pattern(Pattern&&) noexcept;
    Pattern& operator=(Pattern&&) noexcept;
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // The whole text matches (std::regex_match).
    bool Matches(const std::string& text) const;
    // It matches somewhere in the text (std::regex_search).
    bool FoundIn(const std::string& text) const;
    // The groups of the whole text's match.
    Groups Match(const std::string& text) const;
    // The groups of the first match in the text.
    Groups Search(const std::string& text) const;
    // The groups of every match, in order (std::sregex_iterator).
    std::vector<Groups> SearchAll(const std::string& text) const;
    // The text with every match replaced by format ($&, $1 ... as in std::regex_replace).
    std::string Replace(const std::string& text, const std::string& format) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled;
};
