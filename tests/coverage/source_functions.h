// Which function each line of a C++ source belongs to, named the way a reader looks it up.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace coverage {

/// gcov's demangled name without namespaces that have no name, template arguments, parameters
/// and return type: "bool vantle::(anonymous namespace)::Reader::scalar<int>(int&&)" is
/// "vantle::Reader::scalar". A lambda is named for the function it stands in.
std::string short_function_name(std::string_view demangled);

/// For each line of `source` (index 0 is line 1), the short name of the innermost function
/// whose body holds it, given the first line of each function; "" for a line outside them all.
/// Braces in comments, string, character and raw string literals are not counted.
std::vector<std::string> functions_by_line(std::string_view source,
                                           const std::map<int, std::string>& function_starts);

/// The lines of `source`, without their line ends.
std::vector<std::string> split_lines(std::string_view source);

/// A source line as an allow-list names it: white space at the ends removed, runs of white
/// space inside made one space.
std::string normalized_source(std::string_view line);

}  // namespace coverage
