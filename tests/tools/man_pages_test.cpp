// The manual pages (docs/man, hand-written roff) against the programs'
// --help: the options a page lists are those the program lists, and the page
// names no option the program does not have.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tool_test_support.h"

namespace {

using Options = std::set<std::string>;

// "--port", "-platform": a dash or two and a word, at the start of a line or
// after a space, a bracket or a quote.
Options OptionsIn(const std::string& text) {
    static const std::regex option(R"((^|[\s\[("|])(--?[a-z][a-z0-9-]*))");
    Options found;
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
        found.insert((*it)[2].str());
    return found;
}

// Roff as text: "\-" is a minus, font changes ("\fB") go.
std::string Unroff(const std::string& roff) {
    std::string text = std::regex_replace(roff, std::regex(R"(\\f[BIRP])"), "");
    return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

// The options --help lists: those on the lines that list options (a line
// that starts with one) and those the usage lines show in brackets.
Options HelpOptions(const std::string& help) {
    Options found;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && line[first] == '-') {
            const Options on = OptionsIn(line);
            found.insert(on.begin(), on.end());
        }
        static const std::regex bracketed(R"(\[(--?[a-z][a-z0-9-]*))");
        for (std::sregex_iterator it(line.begin(), line.end(), bracketed), end; it != end; ++it)
            found.insert((*it)[1].str());
    }
    return found;
}

// The options a page lists: the tags of its .TP paragraphs.
Options PageOptions(const std::string& roff) {
    Options found;
    std::istringstream lines(roff);
    bool tag = false;
    for (std::string line; std::getline(lines, line);) {
        if (tag) {
            const Options on = OptionsIn(Unroff(line));
            found.insert(on.begin(), on.end());
        }
        tag = line.rfind(".TP", 0) == 0;
    }
    return found;
}

std::string Join(const Options& options) {
    std::string text;
    for (const std::string& o : options) text += " " + o;
    return text;
}

TEST(ManPages, ListTheOptionsOfHelpAndNoOthers) {
    const struct {
        const char* page;
        std::string program;
    } cases[] = {
        {"trelvix", tooltest::BinaryDir() + "/app/qt/trelvix"},
        {"trelvix-ctl", tooltest::ToolPath("ctl/trelvix-ctl")},
        {"trelvix-console", tooltest::ToolPath("trelvix-console")},
        {"trelvix-replay", tooltest::ToolPath("trelvix-replay")},
        {"trelvix-sim", tooltest::ToolPath("sim/trelvix-sim")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const tooltest::RunResult help = tooltest::RunCommand("'" + c.program + "' --help");
        ASSERT_EQ(help.status, 0) << c.program;
        const Options helpOptions = HelpOptions(help.out);
        ASSERT_TRUE(helpOptions.count("--help") == 1 && helpOptions.count("--version") == 1)
            << "options read from --help:" << Join(helpOptions) << "\n"
            << help.out;

        const std::string roff =
            tooltest::ReadFile(tooltest::SourceDir() + "/docs/man/" + c.page + ".1");
        ASSERT_FALSE(roff.empty());
        EXPECT_EQ(Join(PageOptions(roff)), Join(helpOptions)) << "the page's option list";
        Options unknown;
        for (const std::string& o : OptionsIn(Unroff(roff)))
            if (helpOptions.count(o) == 0) unknown.insert(o);
        EXPECT_EQ(Join(unknown), "") << "options the page names that --help does not";
    }
}

}  // namespace
