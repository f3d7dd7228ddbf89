// Tests of the Windows command line: every argument survives the round trip through the
// quoting and CommandLineToArgvW, the splitting rule the C runtime follows.
// windows.h first: shellapi.h builds on it.
#include <windows.h>
#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "windows_text.h"

namespace golden_live::windows {
namespace {

// Takes a whole command line apart as a started program would. CommandLineToArgvW returns the
// pointers and their text in one block, so the words are copied out before LocalFree releases it.
std::vector<std::wstring> split(const std::wstring& line) {
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> out(words, words + count);
    ::LocalFree(words);
    return out;
}

TEST(WindowsCommandLine, EveryArgumentRoundTrips) {
    // A run of backslashes is special only in front of a quote. An argument such as `ends with\`
    // needs quotes for its space, so its last backslash must be doubled or it would escape the
    // closing quote.
    const std::vector<std::wstring> cases = {
        L"live",
        L"",
        L"two words",
        L"tab\there",
        L"new\nline",
        L"\"",
        L"say \"hi\"",
        L"\\",
        L"\\\\",
        L"ends\\",
        L"ends with\\",
        L"ends with\\\\",
        L"\\\"",
        L"a\\\\\"b",
        L"C:\\tools\\",
        L"C:\\Program Files\\vantle\\",
        L"-rf",
        L"--resolve=x y",
        L"\u00e9t\u00e9",
        L"\U0001F600 emoji",
        L"trailing space ",
        L"  ",
    };
    for (const auto& argument : cases) {
        const std::wstring program = L"C:\\Program Files\\tool dir\\vantle.exe";
        // The argument stands second because the first word is split by a simpler rule, without
        // backslash escapes. The word after it shows whether a quote left open swallowed what
        // follows.
        const auto words = split(command_line(program, {argument, L"after"}));
        ASSERT_EQ(words.size(), 3U) << narrow(argument);
        EXPECT_EQ(words[0], program);
        EXPECT_EQ(words[1], argument) << narrow(argument);
        EXPECT_EQ(words[2], L"after") << narrow(argument);
    }
}

TEST(WindowsCommandLine, PlainArgumentsStayUnquoted) {
    EXPECT_EQ(quote_argument(L"pick-spec"), L"pick-spec");
    EXPECT_EQ(quote_argument(L"a\\b"), L"a\\b");
    // Without the pair of quotes an empty argument would vanish from the line.
    EXPECT_EQ(quote_argument(L""), L"\"\"");
}

TEST(WindowsText, Utf8RoundTripsAndUnpairedSurrogatesAreRefused) {
    EXPECT_EQ(narrow(widen("caf\xC3\xA9 \xF0\x9F\x98\x80")), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(narrow_strict(std::wstring(1, wchar_t{0xD800})), std::nullopt);
    EXPECT_EQ(narrow_strict(L"ok"), "ok");
}

}  // namespace
}  // namespace golden_live::windows
