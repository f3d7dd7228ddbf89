// Naming the function around each source line from gcov's function list and the braces.
#include "source_functions.h"

#include <cctype>
#include <cstddef>

namespace coverage {

namespace {

// Works out, from text alone, which function each source line belongs to. functions_by_line takes
// the braces that code_braces finds outside comments and literals, pairs them into blocks, and
// gives each function start the first block from its line on that may be a body. It then writes
// the name from short_function_name on the lines up to the closing brace. split_lines and
// normalized_source are separate text helpers. No state is kept between calls.
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

void erase_all(std::string& text, std::string_view what) {
    // The search goes on from the point of the erasure, as the text after it has moved there.
    // `what` must not be empty: an empty text is found at every offset, and the loop would not
    // end.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
        text.erase(at, what.size());
    }
}

/// The offset just past a quoted literal that opens at `at` with `quote`, escapes honoured.
std::size_t skip_quoted(std::string_view text, std::size_t at, char quote) {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        // A backslash takes the next character with it, so the middle quote of "a\"b" does not
        // close the literal. A bare line end does close it, which keeps a stray quote from
        // swallowing the rest of the source.
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == quote || text[i] == '\n') {
            return i + 1;
        }
    }
    return text.size();
}

/// The offset just past a raw string literal whose R" is at `at`.
std::size_t skip_raw_string(std::string_view text, std::size_t at) {
    const std::size_t open = text.find('(', at + 2);
    if (open == std::string_view::npos) return text.size();
    // The delimiter between the quote and the parenthesis must come back at the end: R"x(a)x"
    // closes at )x", and a plain )" inside it is content.
    const std::string closing = ")" + std::string(text.substr(at + 2, open - (at + 2))) + "\"";
    const std::size_t end = text.find(closing, open + 1);
    return end == std::string_view::npos ? text.size() : end + closing.size();
}

struct Brace {
    std::size_t offset = 0;
    bool opening = false;
    bool may_open_body = false;  ///< after ')', a word or '>': not `= {}` or `{{`
};

/// Each brace of the source that is code.
std::vector<Brace> code_braces(std::string_view text) {
    std::vector<Brace> braces;
    char last_code = ' ';  // the last character of code that is not white space
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const char before = i > 0 ? text[i - 1] : ' ';
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            const std::size_t end = text.find('\n', i);
            i = end == std::string_view::npos ? text.size() : end;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
        } else if (c == 'R' && i + 1 < text.size() && text[i + 1] == '"' &&
                   (!is_word_char(before) || before == '8' || before == 'u' || before == 'U' ||
                    before == 'L')) {
            // An R that merely ends a longer word does not start a raw string; 8, u, U and L may
            // stand before it, for u8R, uR, UR and LR.
            i = skip_raw_string(text, i);
        } else if (c == '"') {
            i = skip_quoted(text, i, '"');
        } else if (c == '\'' && !is_word_char(before)) {  // after a digit it separates digits
            i = skip_quoted(text, i, '\'');
        } else {
            if (c == '{' || c == '}') {
                const bool may_open_body =
                    is_word_char(last_code) || last_code == ')' || last_code == '>';
                braces.push_back(Brace{i, c == '{', c == '{' && may_open_body});
            }
            if (std::isspace(static_cast<unsigned char>(c)) == 0) last_code = c;
            ++i;
        }
    }
    return braces;
}

}  // namespace

std::string short_function_name(std::string_view demangled) {
    std::string text(demangled);
    // This must go before the scan below, where its '(' would be taken for the start of the
    // parameters and end the name.
    erase_all(text, "(anonymous namespace)::");
    erase_all(text, "[abi:cxx11]");
    std::string name;
    int angle_depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A '<' right after `operator` is part of the name. Within template arguments everything
        // is dropped, parentheses too: `f<int (*)(char)>(int)` gives f.
        if (c == '<' && !name.ends_with("operator")) {
            ++angle_depth;
        } else if (c == '>' && angle_depth > 0) {
            --angle_depth;
        } else if (angle_depth > 0) {
            continue;
        } else if (c == '(' && name.ends_with("operator") && text.compare(i, 2, "()") == 0) {
            // Both characters are taken at once, so that the next '(' is the one that ends the
            // name: `A::operator()(int) const` gives A::operator().
            name += "()";
            ++i;
        } else if (c == '(') {
            // All that follows the parameters is left out, so `f(int)::{lambda()#1}::operator()()
            // const` gives f, the function around the lambda.
            break;
        } else if (c == ' ') {
            name.clear();  // what came before was the return type
        } else {
            name += c;
        }
    }
    return name;
}

std::vector<std::string> functions_by_line(std::string_view source,
                                           const std::map<int, std::string>& function_starts) {
    // Entry k is the offset where line k + 1 starts: "a\nb" gives 0 and 2. A final line end adds
    // an entry for the empty line after it, which split_lines does not return.
    std::vector<std::size_t> line_offsets{0};
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\n') line_offsets.push_back(i + 1);
    }
    const auto line_of = [&](std::size_t offset) {
        std::size_t line = 0;
        while (line + 1 < line_offsets.size() && line_offsets[line + 1] <= offset) ++line;
        return line;
    };

    // Each opening brace that may open a body and the offset of its match (the end of the
    // text when unmatched).
    struct Block {
        std::size_t open = 0;
        std::size_t close = 0;
        bool may_be_body = false;
    };
    std::vector<Block> blocks;
    std::vector<std::size_t> open;
    for (const Brace& brace : code_braces(source)) {
        if (brace.opening) {
            // Indices rather than pointers, since blocks grows while they are held. Blocks stay in
            // order of their opening brace, which the search for a body below relies on.
            open.push_back(blocks.size());
            blocks.push_back(Block{brace.offset, source.size(), brace.may_open_body});
        } else if (!open.empty()) {
            blocks[open.back()].close = brace.offset;
            open.pop_back();
        }
    }

    std::vector<std::string> names(line_offsets.size());
    // Outer functions first, so that a lambda or local class inside one names its own lines.
    for (const auto& [first_line, demangled] : function_starts) {
        if (first_line < 1 || static_cast<std::size_t>(first_line) > line_offsets.size()) continue;
        const std::size_t from = line_offsets[static_cast<std::size_t>(first_line) - 1];
        std::size_t body = 0;
        while (body < blocks.size() && (blocks[body].open < from || !blocks[body].may_be_body)) {
            ++body;
        }
        if (body == blocks.size()) continue;
        const std::size_t last = line_of(blocks[body].close);
        const std::string name = short_function_name(demangled);
        for (std::size_t line = static_cast<std::size_t>(first_line) - 1; line <= last; ++line) {
            names[line] = name;
        }
    }
    return names;
}

std::vector<std::string> split_lines(std::string_view source) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < source.size()) {
        std::size_t end = source.find('\n', start);
        if (end == std::string_view::npos) end = source.size();
        std::string_view line = source.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        // With no line end left this passes the end of the source and stops the loop.
        start = end + 1;
    }
    return lines;
}

std::string normalized_source(std::string_view line) {
    std::string out;
    bool space = false;
    for (char c : line) {
        if (c == ' ' || c == '\t') {
            // A run of white space is only noted here and written before the next character, so "
            // a \t b " becomes "a b" with nothing at either end.
            space = !out.empty();
        } else {
            if (space) out += ' ';
            space = false;
            out += c;
        }
    }
    return out;
}

}  // namespace coverage
