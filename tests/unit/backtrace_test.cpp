/*
 * Checks Backtrace on three kinds of input: frame texts given to demangleName, a trace of the
 * running stack printed when a Backtrace is constructed, and a trace of frame addresses handed in.
 * Printed text is collected with OutputCapture on descriptor 1 and judged by its marker lines and
 * its line count.
 */
#include <gtest/gtest.h>

#include <string>

#include "Backtrace.h"
#include "OutputCapture.h"

namespace {

// The trace is taken and printed while the capture lives, so Text returns it.
std::string printedBacktrace() {
    OutputCapture out(1);
    Backtrace here;
    return out.Text();
}

TEST(Backtrace, DemangleNameTakesTheSymbolOfAFrameText) {
    OutputCapture quiet(1);
    Backtrace b;
    const struct {
        const char* frame;
        const char* name;
    } cases[] = {
        {"prog(_Z3fooi+0x1f) [0x1234]", "foo(int)"},
        {"prog(+0x1f) [0x1234]", ""},
        {"[0x1234]", "[0x1234]"},
        {"prog(main+0x10) [0x1234]", "main"},
        {"/usr/lib/libx.so(_ZN9NameSpace5Class6methodEv+0x2) [0x77]", "NameSpace::Class::method()"},
    };
    // A frame with nothing before the offset in its parentheses gives an empty name, a text
    // without parentheses comes back whole, and an unmangled symbol such as main is returned as
    // written.
    for (const auto& c : cases) EXPECT_EQ(b.demangleName(c.frame), c.name) << c.frame;
}

TEST(Backtrace, PrintsTheFramesBetweenTheTwoMarkerLines) {
    const std::string text = printedBacktrace();
    const std::string start = "*** Start of stack back trace ***\n", end = "*** End of stack back trace ***\n";
    ASSERT_EQ(text.compare(0, start.size(), start), 0) << text;
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    size_t lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    // Two marker lines plus at least one frame.
    EXPECT_GE(lines, 3u);
    EXPECT_LE(lines, 2u + Backtrace::maxFrames);
}

TEST(Backtrace, PrintsCapturedFramesToo) {
    OutputCapture out(1);
    void* frames[2] = {reinterpret_cast<void*>(&printedBacktrace), reinterpret_cast<void*>(&printedBacktrace)};
    Backtrace captured(frames, 2);
    const std::string text = out.Text();
    size_t lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    EXPECT_EQ(lines, 4u) << text;
}

}  // namespace
