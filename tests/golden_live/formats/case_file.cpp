// The case file format: reading a case's TOML into a CaseFile, with an error at the place of
// the first thing wrong.
#include "case_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>

#include "case_keys.h"
#include "fixture_files.h"
#include "json_reading.h"
#include "platform.h"
#include "text.h"

namespace golden_live {
namespace {

// The first error stops the reading; it travels up as this exception and nowhere else.
struct Wrong {
    // The place parse_case and parse_folder_settings copy into their FormatError, so it must be
    // the spot the user should look at.
    toml::source_position where;
    std::string what;
};

// Points the error at the start of the value. Since it cannot return, callers test a pointer, call
// fail when it is null and dereference it on the next line without an else.
[[noreturn]] void fail(const toml::node& node, std::string what) {
    throw Wrong{node.source().begin, std::move(what)};
}

// Points the error at the key instead, for when the name itself is wrong: an unknown key, or a
// path used as a key that is not relative to the home.
[[noreturn]] void fail(const toml::key& key, std::string what) {
    throw Wrong{key.source().begin, std::move(what)};
}

// The most errors of one file said at once; the rest are counted.
constexpr std::size_t most_wrongs = 10;

// The errors one pass over a file finds, each key's first. Reading goes on past a key that is
// wrong, so that one run shows them all; the table is read in its keys' order, so they are put
// back in the file's order and the first most_wrongs of them said.
class Wrongs {
  public:
    void add(Wrong wrong) { list_.push_back(std::move(wrong)); }
    /// Throws them as one Wrong at the first's place, each other on a line of its own after
    /// it as `path:line:column: what`.
    void throw_any(std::string_view path) {
        // With nothing gathered this returns normally, and read_table goes on to the checks that
        // compare several keys. Those checks can therefore rely on each key present having been
        // read in full.
        if (list_.empty()) return;
        // Orders by line, then by column; the stable sort leaves errors at one place in the order
        // they were found.
        std::stable_sort(list_.begin(), list_.end(), [](const Wrong& a, const Wrong& b) {
            return std::pair(a.where.line, a.where.column) <
                   std::pair(b.where.line, b.where.column);
        });
        // The first error keeps its text without a path, because FormatError::text puts path, line
        // and column before it. Errors at 3:1, 5:8 and 9:1 thus come out as three lines of the
        // same form, the last two prefixed here.
        Wrong all = list_.front();
        const std::size_t said = std::min(list_.size(), most_wrongs);
        for (std::size_t k = 1; k < said; ++k) {
            all.what += "\n" + std::string(path) + ":" + std::to_string(list_[k].where.line) + ":" +
                        std::to_string(list_[k].where.column) + ": " + list_[k].what;
        }
        // With 13 errors, said is 10, so ten are spelled out and the last line counts 3 more.
        if (list_.size() > said)
            all.what += "\n" + std::string(path) + ": and " + std::to_string(list_.size() - said) +
                        " more; mend these and read it again";
        throw all;
    }

  private:
    // Holds at most one entry for each top-level key, as a key's reading ends at its first fail.
    std::vector<Wrong> list_;
};

std::string quoted_key(std::string_view key) { return "'" + std::string(key) + "'"; }

// Takes only the keys the table of keys declares at `place`: any other is unknown there.
void declared(KeyPlace place, const toml::key& key) {
    // Readers call this before their chain of key names. The else that closes such a chain is then
    // reached just when the table of keys declares a key that the chain does not handle, so a key
    // added to the table and forgotten in a reader is refused instead of silently ignored.
    if (case_key(place, key.str()) == nullptr) fail(key, unknown_key_message(place, key.str()));
}

// The text in what names the key in the message, while the error's place is the value's. The
// result is a copy and may outlive the parsed document.
std::string string_of(const toml::node& node, std::string_view what) {
    const auto* value = node.as_string();
    if (value == nullptr) fail(node, std::string(what) + " must be a string");
    return value->get();
}

// An empty array is accepted and gives an empty vector; a caller that needs an element checks for
// it, as platforms_of does. A wrong element is reported at its own place, not at the array's.
std::vector<std::string> strings_of(const toml::node& node, std::string_view what) {
    const auto* array = node.as_array();
    if (array == nullptr) fail(node, std::string(what) + " must be an array of strings");
    std::vector<std::string> out;
    for (const auto& element : *array) out.push_back(string_of(element, std::string(what) + "[]"));
    return out;
}

// Arguments and variables reach the child as C strings, which end at a NUL.
std::string without_nul(std::string text, const toml::node& node, std::string_view what) {
    if (text.find('\0') != std::string::npos) fail(node, std::string(what) + " cannot hold a NUL");
    return text;
}

// The reference points into the parsed document, so it can be iterated directly but must not be
// kept after the document is gone.
const toml::table& table_of(const toml::node& node, std::string_view what) {
    const auto* table = node.as_table();
    if (table == nullptr) fail(node, std::string(what) + " must be a table");
    return *table;
}

// For tables whose keys are paths. The key is checked and returned unchanged, so two entries match
// later only if they are spelled the same.
std::string home_path(const toml::key& key, std::string_view what) {
    if (!is_home_relative(key.str())) {
        fail(key, std::string(what) + " " + quoted_key(key.str()) +
                      " must be relative to the home, '/'-separated, without '.' or '..'");
    }
    return std::string(key.str());
}

// Reads an exit code or one of the words. An integer sets just the code and leaves kind at its
// default; a word sets kind, and for a signal its name as well.
ExpectedStatus status_of(const toml::node& node) {
    ExpectedStatus status;
    if (const auto* code = node.as_integer()) {
        const std::int64_t value = code->get();
        // The range is checked on the 64-bit number TOML gives: 2147483647 and -1 pass, 2147483648
        // is refused.
        if (value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max()) {
            fail(node, "expect.status must be an exit code that fits 32 bits");
        }
        status.code = value;
        return status;
    }
    // A value that is neither integer nor string goes on as empty text and ends in the last
    // branch, whose message lists what is accepted. The pointer is tested again before the hint
    // about a missing SIG, so a boolean, say, is not answered with that hint.
    const auto* word = node.as_string();
    const std::string text = word != nullptr ? word->get() : std::string();
    const auto& deaths = ending_signal_names;
    if (text == "success") {
        status.kind = ExpectedStatus::Kind::success;
    } else if (text == "failure") {
        status.kind = ExpectedStatus::Kind::failure;
    } else if (std::find(std::begin(deaths), std::end(deaths), text) != std::end(deaths)) {
        // The name is kept with its SIG, as ending_signal_names spells it; this is the opposite of
        // signal.name, which is written without it.
        status.kind = ExpectedStatus::Kind::signal;
        status.signal = text;
    } else if (word != nullptr &&
               std::find(std::begin(deaths), std::end(deaths), "SIG" + text) != std::end(deaths)) {
        // Reached when adding SIG to the word gives a known name: with SIGKILL in the list, "KILL"
        // is answered with "SIGKILL" instead of the whole list of choices.
        fail(node, "expect.status names a death by a signal with its SIG: \"SIG" + text + "\"");
    } else {
        std::string names;
        for (const auto name : deaths) names += (names.empty() ? "" : ", ") + std::string(name);
        fail(node,
             "expect.status must be an exit code, \"success\", \"failure\" or the signal the "
             "tool dies of (" +
                 names + ")");
    }
    return status;
}

// Shared by read_table and read_folder_table, so a registry means the same in a case and in a
// folder's defaults. A key left out keeps the default of RegistryFixture.
RegistryFixture registry_of(const toml::table& table) {
    RegistryFixture registry;
    for (const auto& [key, node] : table) {
        declared(KeyPlace::registry, key);
        if (key == "last_used") {
            registry.last_used = string_of(node, "registry.last_used");
        } else if (key == "agents") {
            const auto* agents = node.as_array();
            if (agents == nullptr) fail(node, "registry.agents must be an array of tables");
            for (const auto& element : *agents) {
                RegistryAgent agent;
                // Presence is tracked apart from the values, so that an empty string counts as
                // given and just a missing key is an error.
                bool has_id = false;
                bool has_time = false;
                for (const auto& [field, value] : table_of(element, "registry.agents[]")) {
                    declared(KeyPlace::agent, field);
                    if (field == "id") {
                        agent.id = string_of(value, "an agent's id");
                        has_id = true;
                    } else if (field == "last_active") {
                        agent.last_active = string_of(value, "an agent's last_active");
                        has_time = true;
                    } else {
                        fail(field, unknown_key_message(KeyPlace::agent, field.str()));
                    }
                }
                // Reported at the agent's table, since a missing key has no place of its own.
                if (!has_id || !has_time) fail(element, "an agent needs id and last_active");
                registry.agents.push_back(std::move(agent));
            }
        } else {
            fail(key, unknown_key_message(KeyPlace::registry, key.str()));
        }
    }
    return registry;
}

std::vector<std::string> platforms_of(const toml::node& node) {
    std::vector<std::string> out = strings_of(node, "platforms");
    // An empty list cannot pass, because applies_here takes an empty list to mean that the case
    // runs on each platform; writing platforms = [] would then do the reverse of what it seems to
    // say.
    if (out.empty()) fail(node, "platforms names at least one of linux, macos, windows, posix");
    for (const auto& name : out) {
        // The comparison is exact and case-sensitive, so "Linux" is refused.
        if (std::find(std::begin(platform_names), std::end(platform_names), name) ==
            std::end(platform_names))
            fail(node,
                 "platforms holds '" + name + "'; a platform is linux, macos, windows or posix");
    }
    return out;
}

// Relies on the names from child_signal_name starting with a prefix of three characters, SIG,
// which is cut so that the message shows names in the form signal.name takes.
std::string sendable_signal_names() {
    std::string names;
    for (const ChildSignal signal : child_signals)
        names += (names.empty() ? "" : ", ") + std::string(child_signal_name(signal).substr(3));
    return names;
}

// Checks each key by itself in the loop, then those that depend on two keys after it, because the
// table's order says nothing about whether name or wait comes first.
SignalToSend signal_of(const toml::node& node) {
    SignalToSend out;
    out.line = node.source().begin.line;
    bool named = false;
    // Remembers that wait was written, and where. The value alone could not tell a written
    // "handled" from the default.
    const toml::node* wait_node = nullptr;
    for (const auto& [key, value] : table_of(node, "signal")) {
        declared(KeyPlace::signal, key);
        if (key == "name") {
            const std::string name = string_of(value, "signal.name");
            // The names are known here without their SIG. If the whole name is unknown but the
            // part after SIG is known, the message gives that shorter spelling; otherwise it lists
            // the choices.
            const auto signal = signal_named(name);
            if (!signal && name.starts_with("SIG") && signal_named(name.substr(3)))
                fail(value, "signal.name is written without its SIG: \"" + name.substr(3) + "\"");
            if (!signal) fail(value, "signal.name must be one of " + sendable_signal_names());
            out.signal = *signal;
            out.name = name;
            named = true;
        } else if (key == "after") {
            // A delay of zero, such as "0s", is accepted here; time_limit_of is the stricter
            // reader that refuses it.
            const auto after = duration_of(string_of(value, "signal.after"));
            if (!after)
                fail(
                    value,
                    "signal.after must be a duration such as \"300ms\" or \"2s\", at most an hour");
            out.after = *after;
        } else if (key == "wait") {
            const std::string wait = string_of(value, "signal.wait");
            if (wait != "handled" && wait != "delay")
                fail(value,
                     "signal.wait must be \"handled\" (once the tool blocks or catches it) or "
                     "\"delay\" (after the delay alone)");
            out.until_handled = wait == "handled";
            wait_node = &value;
        } else {
            fail(key, unknown_key_message(KeyPlace::signal, key.str()));
        }
    }
    if (!named) fail(node, "signal needs a name: one of " + sendable_signal_names());
    // A signal that cannot be handled is sent after the delay alone. Leaving wait out or writing
    // "delay" both end with until_handled false; just a written "handled" is an error, as it asks
    // for a wait that could not end.
    if (!can_be_handled(out.signal)) {
        if (wait_node != nullptr && out.until_handled)
            fail(*wait_node,
                 "signal.wait cannot be \"handled\" for KILL, which no program blocks or catches");
        out.until_handled = false;
    }
    return out;
}

// Reads the two required keys. Whether the named expectation exists is not asked here, since
// expect may not have been read yet: read_table checks it with has_expectation, and read_trees
// does so for "tree".
ExpectedCaseFailure expected_failure_of(const toml::node& node) {
    ExpectedCaseFailure out;
    out.line = node.source().begin.line;
    bool has_expect = false;
    bool has_reason = false;
    for (const auto& [key, value] : table_of(node, "expected_failure")) {
        declared(KeyPlace::expected_failure, key);
        if (key == "expect") {
            out.expectation = string_of(value, "expected_failure.expect");
            has_expect = true;
        } else if (key == "reason") {
            out.reason = string_of(value, "expected_failure.reason");
            // The trimmed text serves the test alone; the reason is stored as written.
            if (trim_white_space(out.reason).empty())
                fail(value, "expected_failure.reason names the bug; it cannot be empty");
            has_reason = true;
        } else {
            fail(key, unknown_key_message(KeyPlace::expected_failure, key.str()));
        }
    }
    if (!has_expect || !has_reason)
        fail(node, "expected_failure needs expect (the expectation that fails) and reason");
    return out;
}

// fail = [{ call = "fsync", errno = "EIO", at = 1 }, ...]: each call named once, as strace
// takes one failure a call.
std::vector<FailingCall> fail_of(const toml::node& node) {
    // Reads entries in order and compares each with the ones already accepted, so an error about a
    // repeated call or a differing folder is placed at the later entry.
    const auto* entries = node.as_array();
    if (entries == nullptr || entries->empty())
        fail(node,
             "fail must be an array of tables such as { call = \"fsync\", errno = \"EIO\", "
             "at = 1 }");
    std::vector<FailingCall> out;
    for (const auto& element : *entries) {
        FailingCall call;
        call.line = element.source().begin.line;
        // Counts call, errno and at. TOML refuses a key given twice in one table, so a count of 3
        // means that each of them is there; the optional in skips the count with continue.
        int given = 0;
        for (const auto& [key, value] : table_of(element, "fail[]")) {
            declared(KeyPlace::fail, key);
            if (key == "call") {
                call.call = string_of(value, "fail.call");
                if (!is_failable_system_call(call.call))
                    fail(value, "fail.call '" + call.call +
                                    "' is not a system call a case can make fail (" +
                                    std::string(failable_system_call_examples()) +
                                    "; docs/cases.md lists every one under \"System calls "
                                    "that fail\")");
                // The entry being read is not yet in out, so it is not compared with itself.
                if (std::any_of(out.begin(), out.end(),
                                [&](const FailingCall& other) { return other.call == call.call; }))
                    fail(value, "fail names " + call.call + " twice; give each call once");
            } else if (key == "errno") {
                call.error = string_of(value, "fail.errno");
                if (!is_known_errno_name(call.error))
                    fail(value, "fail.errno '" + call.error +
                                    "' is not an errno name such as EIO, ENOSPC or EACCES");
            } else if (key == "at") {
                const auto* number = value.as_integer();
                const auto* word = value.as_string();
                // The number is bounded as a 64-bit value before the cast, so the cast cannot lose
                // digits. Zero, a negative number, a fraction or a word other than "every" fails
                // below, while "every" leaves at untouched at its default.
                if (number != nullptr && number->get() >= 1 &&
                    number->get() <= std::int64_t{last_countable_call}) {
                    call.at = static_cast<std::uint32_t>(number->get());
                } else if (word == nullptr || word->get() != "every") {
                    fail(value, "fail.at must be which call fails, from 1 to " +
                                    std::to_string(last_countable_call) + ", or \"every\"");
                }
            } else if (key == "in") {
                call.in = string_of(value, "fail.in");
                if (!is_home_relative(call.in))
                    fail(value,
                         "fail.in must be relative to the home, '/'-separated, without "
                         "'.' or '..'");
                // strace counts the calls of one set of paths for every entry.
                if (!out.empty() && out.front().in != call.in)
                    fail(value, "fail.in must be the same in every entry");
                // Keeps the optional key out of the count of required ones; without this, an entry
                // with call, errno, at and in would reach 4 and be refused.
                continue;
            } else {
                fail(key, unknown_key_message(KeyPlace::fail, key.str()));
            }
            ++given;
        }
        if (given != 3) fail(element, "an entry of fail needs call, errno and at");
        // Catches the entry that leaves in out, which the check inside the loop cannot see. If the
        // first entry has in = "data" and the second has none, the second still holds the default
        // and differs. The opposite order is caught as soon as in is read.
        if (!out.empty() && out.front().in != call.in)
            fail(element, "fail.in must be the same in every entry");
        out.push_back(std::move(call));
    }
    return out;
}

// A mode is a string of octal digits, because TOML has no integers with a leading zero and a bare
// 444 would be a decimal number. A value of another type and a badly written string get the same
// message.
std::uint32_t mode_value(const toml::node& node) {
    const auto* text = node.as_string();
    const auto mode = text != nullptr ? mode_of(text->get()) : std::nullopt;
    if (!mode) fail(node, "a mode must be a string of three or four octal digits such as \"0444\"");
    return *mode;
}

// One entry of [files]: its text, or an inline table that says what else lies at its path.
FileFixture file_fixture_of(const toml::key& key, const toml::node& value) {
    // Builds one fixture for read_table or read_folder_table. The loop records what it sees and
    // the checks on pairs of keys follow it; the fixture's file is left for read_folder_table to
    // set.
    FileFixture out;
    out.path = home_path(key, "a fixture");
    out.line = key.source().begin.line;
    // The short form, path = "text", leaves kind and mode at their defaults.
    if (const auto* text = value.as_string()) {
        out.text = text->get();
        return out;
    }
    const auto* table = value.as_table();
    // An unquoted path with a dot, notes.txt = "x", is read by TOML as a table notes holding the
    // key txt. Such a table is not inline, so it stops here with the hint about quoting instead of
    // being taken for a fixture with an unknown key.
    if (table == nullptr || !table->is_inline())
        fail(value,
             "a fixture is its text (a string) or an inline table such as { link = \"target\" } "
             "(quote paths with a dot)");
    // These point into the parsed document and serve to place errors; null means that the key was
    // not given.
    const toml::key* kind_key = nullptr;
    const toml::node* fill_node = nullptr;
    const toml::node* mode_node = nullptr;
    for (const auto& [field, node] : *table) {
        declared(KeyPlace::fixture, field);
        // The keys that decide what the fixture is; fill and mode merely qualify it. Since the
        // table is read in its keys' order, { text = "a", link = "b" } meets link first and
        // reports the error at text.
        const bool kind = field == "text" || field == "link" || field == "fifo" || field == "size";
        if (kind && kind_key != nullptr)
            fail(field,
                 "a fixture is one of text, link, fifo and size: " + quoted_key(kind_key->str()) +
                     " and " + quoted_key(field.str()) + " cannot go together");
        if (kind) kind_key = &field;
        if (field == "text") {
            out.text = string_of(node, "a fixture's text");
        } else if (field == "link") {
            out.kind = FileFixture::Kind::link;
            out.text = without_nul(string_of(node, "a link's target"), node, "a link's target");
            if (out.text.empty()) fail(node, "a link's target cannot be empty");
        } else if (field == "fifo") {
            const auto* yes = node.as_boolean();
            // fifo = false is an error, not a way to leave the key out; otherwise the fixture
            // would count as having a kind while being none.
            if (yes == nullptr || !yes->get()) fail(node, "fifo must be true");
            out.kind = FileFixture::Kind::fifo;
        } else if (field == "size") {
            out.kind = FileFixture::Kind::sized;
            const auto* number = node.as_integer();
            const auto* word = node.as_string();
            // Integers are turned to text so that one function, fixture_size_of, applies the limit
            // to both forms: 4096 and "4KiB" give the same size. A negative integer never gets
            // there and fails below for want of a value.
            std::optional<std::uint64_t> size;
            if (number != nullptr && number->get() >= 0)
                size = fixture_size_of(std::to_string(number->get()));
            else if (word != nullptr)
                size = fixture_size_of(word->get());
            if (!size)
                fail(node,
                     "a fixture's size must be a whole number of bytes, or of KiB or MiB such as "
                     "\"17MiB\", at most 1 GiB");
            out.size = *size;
        } else if (field == "fill") {
            out.fill = string_of(node, "a fixture's fill");
            if (out.fill.empty()) fail(node, "a fixture's fill must be at least one byte");
            fill_node = &node;
        } else if (field == "mode") {
            out.mode = mode_value(node);
            mode_node = &node;
        } else {
            fail(field, unknown_key_message(KeyPlace::fixture, field.str()));
        }
    }
    // Catches an empty table and one that holds just a mode or a fill.
    if (kind_key == nullptr) fail(value, "a fixture table needs one of text, link, fifo or size");
    // Checked after the loop because fill is read before size, so while reading fill the kind is
    // not yet known.
    if (fill_node != nullptr && out.kind != FileFixture::Kind::sized)
        fail(*fill_node, "a fixture's fill goes with its size");
    // A sized fixture without a fill is filled with line ends. The default is set here, after the
    // check above, so that it is not mistaken for a fill the case wrote.
    if (out.kind == FileFixture::Kind::sized && fill_node == nullptr) out.fill = "\n";
    if (mode_node != nullptr && out.kind == FileFixture::Kind::link)
        fail(*mode_node,
             "a link has no mode of its own: give its target the mode where it is laid");
    return out;
}

// Whether `path` is `laid` or a folder above it.
bool is_at_or_above(std::string_view path, std::string_view laid) {
    // The character after the prefix must be a slash: "a/b" is above "a/b/c" but not above "a/bc".
    // The size is compared first so that the index stays inside laid.
    return laid == path ||
           (laid.starts_with(path) && laid.size() > path.size() && laid[path.size()] == '/');
}

// modes = { "<path>" = "0555" }: each path one that the other fixtures lay, and not a link; its
// key's place is kept until the rest of the case is read.
void check_modes(const CaseFile& c, const std::vector<toml::source_position>& places) {
    // Needs places to match c.modes index by index; read_table adds to both together. It looks at
    // the case's own fixtures, as folder defaults are added later by inherit_folder_settings.
    for (std::size_t k = 0; k < c.modes.size(); ++k) {
        const std::string& path = c.modes[k].path;
        const auto wrong = [&](const std::string& what) { throw Wrong{places[k], what}; };
        // A folder counts as laid when a fixture lies in it. With the file "a/b/c.txt", modes may
        // name "a", "a/b" or the file itself, but not "a/c". An empty cwd, the home itself, lays
        // nothing.
        bool laid = c.cwd && !c.cwd->empty() && is_at_or_above(path, *c.cwd);
        laid = laid || (c.registry && is_at_or_above(path, registry_fixture_path));
        for (const std::string& directory : c.directories)
            laid = laid || is_at_or_above(path, directory);
        // A link at exactly this path, or a file with its own mode, is an error even if another
        // fixture would also account for the path, so these two tests come before the question
        // whether it is laid.
        for (const FileFixture& file : c.files) {
            if (file.path == path && file.kind == FileFixture::Kind::link)
                wrong("modes names '" + path + "', a link, which has no mode of its own");
            if (file.path == path && file.mode)
                wrong("modes names '" + path + "', whose mode [files] gives too: keep one");
            laid = laid || is_at_or_above(path, file.path);
        }
        if (!laid)
            wrong("modes names '" + path +
                  "', which no fixture lays (files, directories, registry or cwd)");
    }
}

// expect.directories = { "<folder>" = ["<name>", ...] }: each folder's entries, exactly.
std::vector<ExpectedDirectory> expected_directories_of(const toml::node& node) {
    // Each folder's names leave here sorted and without duplicates, whatever their order in the
    // file.
    std::vector<ExpectedDirectory> out;
    for (const auto& [folder, value] : table_of(node, "expect.directories")) {
        ExpectedDirectory directory;
        directory.path = home_path(folder, "an expected directory");
        directory.line = folder.source().begin.line;
        directory.names = strings_of(value, "an expected directory's entries");
        directory.value_line = value.source().begin.line;
        directory.value_column = value.source().begin.column;
        for (const std::string& name : directory.names) {
            // An entry is one name directly in the folder, so a path that is_home_relative would
            // accept, such as "a/b", is refused here for its slash.
            if (!is_home_relative(name) || name.find('/') != std::string::npos)
                fail(value, "an expected directory's entry '" + name +
                                "' must be a name, without '/', '.' or '..'");
        }
        // Sorting brings equal names together, which adjacent_find needs: "b", "a", "b" becomes
        // "a", "b", "b" and the pair is found.
        std::sort(directory.names.begin(), directory.names.end());
        const auto twice = std::adjacent_find(directory.names.begin(), directory.names.end());
        if (twice != directory.names.end())
            fail(value, "an expected directory names '" + *twice + "' twice");
        out.push_back(std::move(directory));
    }
    return out;
}

// Whether the case has the expectation `name` ("stdout", "files.<path>", ...).
bool has_expectation(const CaseFile& c, std::string_view name) {
    // A status is expected of each case, whether or not it is written, so this name is accepted
    // without looking further.
    if (name == "status") return true;
    if (name == "stdout") return c.stdout_text.has_value();
    if (name == "stderr") return c.stderr_text.has_value();
    if (name == "json") return c.json.value.has_value();
    if (name == "json_absent") return !c.json_absent.value.empty();
    // A tree beside the case is read after its text: read_case checks that one is there.
    if (name == "tree") return true;
    // The 12 characters cut below are the length of "directories.", and the 6 further down that of
    // "files."; a changed prefix needs its number changed too. What remains must equal the
    // expected path exactly.
    if (name.starts_with("directories."))
        return std::any_of(c.expected_directories.begin(), c.expected_directories.end(),
                           [&](const ExpectedDirectory& d) { return d.path == name.substr(12); });
    if (!name.starts_with("files.")) return false;
    // A file expected to be absent is in this list too, so an expected failure may name it.
    return std::any_of(c.expected_files.begin(), c.expected_files.end(),
                       [&](const ExpectedFile& file) { return file.path == name.substr(6); });
}

// Picks the one source of an expected stream: the key in the case, else the file beside it, else
// none. Both at once is an error. The path passed in is the case's without its extension, so
// "cases/a" and "stdout" give "cases/a.stdout".
std::optional<ExpectedText> take_text(const toml::node* inline_node, std::uint32_t key_line,
                                      std::string_view name,
                                      const std::optional<std::string>& sibling,
                                      std::string_view path) {
    const std::string sibling_name = std::string(path) + "." + std::string(name);
    if (inline_node != nullptr) {
        if (sibling) {
            fail(*inline_node, "expect." + std::string(name) + " is given here and in " +
                                   sibling_name + ": keep one");
        }
        const toml::source_position where = inline_node->source().begin;
        return ExpectedText{string_of(*inline_node, "expect." + std::string(name)),
                            "expect." + std::string(name), where.line, where.column, key_line};
    }
    // A sibling's text gets no line, which is how expected_text_fault knows that a fault's place
    // counts from the start of that file instead of from a literal in the case.
    if (sibling) return ExpectedText{*sibling, sibling_name};
    return std::nullopt;
}

// Marks the text expectations expect.unordered names: "stdout", "stderr" or "files.<path>" of
// an expected file with content.
void mark_unordered(const toml::node& node, CaseFile& out) {
    // Must run once the streams and the expected files are in out, as it sets a flag on them;
    // read_expect calls it last for that reason.
    for (const std::string& name : strings_of(node, "expect.unordered")) {
        bool* flag = nullptr;
        if (name == "stdout" && out.stdout_text) flag = &out.stdout_text->unordered;
        if (name == "stderr" && out.stderr_text) flag = &out.stderr_text->unordered;
        for (ExpectedFile& file : out.expected_files) {
            // A file expected to be absent has no content and so no lines to compare in any order;
            // naming it leaves flag null and is refused.
            if (name == "files." + file.path && file.content) flag = &file.unordered;
        }
        if (flag == nullptr)
            fail(node, "expect.unordered names '" + name +
                           "', which is not a text the case expects (stdout, stderr or "
                           "files.<path> of expect.files with content)");
        *flag = true;
    }
}

// A tree's folder as a key names it: relative to the case's folder, "/"-separated.
Located<std::string> tree_folder_of(const toml::key& key, const toml::node& node) {
    // Refuses an absolute path, a backslash, a colon as in a Windows drive, and a NUL, so that the
    // name can be joined to the case's folder with the same meaning on each platform.
    std::string folder = string_of(node, key.str());
    if (folder.empty() || folder.front() == '/' || folder.find('\\') != std::string::npos ||
        folder.find(':') != std::string::npos || folder.find('\0') != std::string::npos)
        fail(node, std::string(key.str()) +
                       " must name a folder relative to the case's folder, '/'-separated");
    // The line is the key's and so at least 1; read_trees takes a line other than 0 as the sign
    // that the key was given.
    return {std::move(folder), key.source().begin.line, key.source().begin.column};
}

void read_expect(const toml::table& table, CaseFile& out, std::string_view stem,
                 const CaseSiblings& siblings) {
    // stdout, stderr and unordered are only noted in the loop. The first two must first be weighed
    // against the sibling files, and unordered needs the texts that result.
    const toml::node* stdout_node = nullptr;
    const toml::node* stderr_node = nullptr;
    const toml::node* unordered_node = nullptr;
    std::uint32_t stdout_line = 0;
    std::uint32_t stderr_line = 0;
    for (const auto& [key, node] : table) {
        declared(KeyPlace::expect, key);
        const std::uint32_t key_line = key.source().begin.line;
        if (key == "status") {
            out.status = {status_of(node), key_line, key.source().begin.column};
        } else if (key == "stdout") {
            stdout_node = &node;
            stdout_line = key_line;
        } else if (key == "stderr") {
            stderr_node = &node;
            stderr_line = key_line;
        } else if (key == "json") {
            out.json = {string_of(node, "expect.json"), key_line, key.source().begin.column};
            // Parsed just to find an error while its place in the case can be shown; the result is
            // dropped and the case keeps the text.
            auto parsed = parse_json(*out.json.value);
            if (const auto* error = std::get_if<JsonParseError>(&parsed))
                fail(node, "expect.json is not one JSON document: " + error->plain());
        } else if (key == "json_absent") {
            out.json_absent = {strings_of(node, "expect.json_absent"), key_line,
                               key.source().begin.column};
            // The empty pointer, which stands for the whole document in JSON Pointer, is refused
            // along with any that lacks its leading slash.
            for (const auto& pointer : out.json_absent.value) {
                if (!pointer.starts_with('/'))
                    fail(node, "expect.json_absent holds JSON Pointers, each starting with '/'");
            }
        } else if (key == "files") {
            for (const auto& [file, value] : table_of(node, "expect.files")) {
                std::string name = home_path(file, "an expected file");
                const std::uint32_t line = file.source().begin.line;
                // Just false means absent. true fails this condition and the next and ends in the
                // error, as it would say nothing about the content.
                if (const auto* absent = value.as_boolean(); absent != nullptr && !absent->get()) {
                    out.expected_files.push_back({std::move(name), std::nullopt, line});
                } else if (const auto* content = value.as_string()) {
                    out.expected_files.push_back({std::move(name), content->get(), line});
                } else {
                    fail(value, "an expected file is its content (a string) or false (absent)");
                }
                out.expected_files.back().value_line = value.source().begin.line;
                out.expected_files.back().value_column = value.source().begin.column;
            }
        } else if (key == "directories") {
            out.expected_directories = expected_directories_of(node);
        } else if (key == "tree_out") {
            out.tree_out_key = tree_folder_of(key, node);
        } else if (key == "tree_at") {
            out.tree_at = Located<std::string>{string_of(node, "expect.tree_at"),
                                               key.source().begin.line, key.source().begin.column};
            if (!out.tree_at.value.empty() && !is_home_relative(out.tree_at.value))
                fail(node,
                     "expect.tree_at must be relative to the home, '/'-separated, without '.' or "
                     "'..' (\"\" is the home)");
        } else if (key == "unordered") {
            unordered_node = &node;
        } else {
            fail(key, unknown_key_message(KeyPlace::expect, key.str()));
        }
    }
    // Called even when the key was not written, because the sibling file may still supply the
    // text.
    out.stdout_text = take_text(stdout_node, stdout_line, "stdout", siblings.stdout_text, stem);
    out.stderr_text = take_text(stderr_node, stderr_line, "stderr", siblings.stderr_text, stem);
    if (unordered_node != nullptr) mark_unordered(*unordered_node, out);
}

std::vector<std::pair<std::string, std::string>> env_of(const toml::node& node) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, value] : table_of(node, "env")) {
        // An equals sign separates name from value in an environment entry, so a quoted key such
        // as "A=B" would set a variable A instead.
        if (name.str().empty() || name.str().find('=') != std::string_view::npos)
            fail(name, "an environment variable's name must be non-empty, without '='");
        out.emplace_back(
            without_nul(std::string(name.str()), value, "an environment variable"),
            without_nul(string_of(value, "env values"), value, "an environment variable"));
    }
    return out;
}

// A table of tokens: NAME = "text", or NAME = { pattern = '...' }; each checked as the matcher
// would take it, at its key.
std::vector<Located<Redaction>> redactions_of(const toml::node& node, std::string_view what) {
    // Returns the tokens in the table's key order, each with the place of its key;
    // read_folder_table adds the file. Both string forms end in one Redaction, told apart by
    // is_pattern.
    std::vector<Located<Redaction>> out;
    for (const auto& [key, value] : table_of(node, what)) {
        Redaction redaction{std::string(key.str()), {}, false};
        if (const auto* text = value.as_string()) {
            redaction.value = text->get();
        } else if (const auto* table = value.as_table()) {
            const toml::node* pattern = nullptr;
            for (const auto& [field, given] : *table) {
                declared(KeyPlace::redaction, field);
                pattern = &given;
            }
            if (pattern == nullptr) fail(value, "a token given as a table needs its pattern");
            redaction.value = string_of(*pattern, "a token's pattern");
            redaction.is_pattern = true;
        } else {
            fail(value, "a token stands for a string, or for { pattern = '...' }");
        }
        // Testing the token now puts a bad pattern at its line in the file, before any output is
        // matched against it.
        if (const auto fault = check_redaction(redaction)) fail(key, *fault);
        out.push_back({std::move(redaction), key.source().begin.line, key.source().begin.column});
    }
    return out;
}

std::vector<std::string> env_remove_of(const toml::node& node) {
    std::vector<std::string> out = strings_of(node, "env_remove");
    for (auto& name : out) name = without_nul(std::move(name), node, "env_remove");
    return out;
}

// A string such as "true" is refused instead of being converted.
bool clean_env_of(const toml::node& node) {
    const auto* yes = node.as_boolean();
    if (yes == nullptr) fail(node, "clean_env must be true or false");
    return yes->get();
}

// Works in three steps: each key is read and its error gathered, the gathered errors are thrown
// together, and then come the checks that involve several keys or the sibling files. In that last
// step the first error ends the reading.
CaseFile read_table(const toml::table& root, std::string_view path, const CaseSiblings& siblings) {
    CaseFile out;
    out.path = std::string(path);
    // Siblings are named after the case without its extension.
    std::string_view stem = path;
    // "cases/a.toml" gives "cases/a", from which messages form "cases/a.stdin". A path without
    // that extension is used whole.
    if (stem.ends_with(".toml")) stem.remove_suffix(5);
    bool has_args = false;
    bool has_expect = false;
    // Kept so that an error found after the loop can still point at the value concerned; each also
    // tells whether its key was written.
    const toml::node* stdin_node = nullptr;
    const toml::node* expected_failure_node = nullptr;
    const toml::node* fail_node = nullptr;
    const toml::node* platforms_node = nullptr;
    const toml::node* signal_node = nullptr;
    std::vector<toml::source_position> mode_places;
    Wrongs wrongs;
    // A key that is wrong is kept and the next one read.
    for (const auto& [key, node] : root) {
        // The try is inside the loop so that one key's error does not end it. A key that fails may
        // leave out half filled, which does no harm: throw_any throws before out could be
        // returned.
        try {
            declared(KeyPlace::top, key);
            if (key == "args") {
                out.args = {strings_of(node, "args"), key.source().begin.line,
                            key.source().begin.column};
                for (auto& argument : out.args.value)
                    argument = without_nul(std::move(argument), node, "args");
                has_args = true;
            } else if (key == "cwd") {
                out.cwd = string_of(node, "cwd");
                // An empty cwd is let through although it is no relative path.
                if (!out.cwd->empty() && !is_home_relative(*out.cwd))
                    fail(node,
                         "cwd must be relative to the home, '/'-separated, without '.' or '..'");
            } else if (key == "stdin") {
                stdin_node = &node;
                out.stdin_text = string_of(node, "stdin");
            } else if (key == "env") {
                out.env = env_of(node);
            } else if (key == "env_remove") {
                out.env_remove = {env_remove_of(node), key.source().begin.line,
                                  key.source().begin.column};
            } else if (key == "clean_env") {
                out.clean_env = {clean_env_of(node), key.source().begin.line,
                                 key.source().begin.column};
            } else if (key == "files") {
                for (const auto& [file, value] : table_of(node, "files"))
                    out.files.push_back(file_fixture_of(file, value));
            } else if (key == "modes") {
                for (const auto& [where, value] : table_of(node, "modes")) {
                    out.modes.push_back({home_path(where, "a mode's path"), mode_value(value),
                                         where.source().begin.line});
                    // Added right after the mode itself, so the two lists keep the same length and
                    // order for check_modes.
                    mode_places.push_back(where.source().begin);
                }
            } else if (key == "directories") {
                const auto* paths = node.as_array();
                if (paths == nullptr) fail(node, "directories must be an array of strings");
                for (const auto& element : *paths) {
                    std::string directory = string_of(element, "directories[]");
                    if (!is_home_relative(directory))
                        fail(element, "a directory '" + directory +
                                          "' must be relative to the home, '/'-separated, without "
                                          "'.' or '..'");
                    out.directories.push_back(std::move(directory));
                }
            } else if (key == "tree_in") {
                out.tree_in_key = tree_folder_of(key, node);
            } else if (key == "registry") {
                out.registry = registry_of(table_of(node, "registry"));
            } else if (key == "signal") {
                out.signal = signal_of(node);
                signal_node = &node;
            } else if (key == "time_limit") {
                out.time_limit = {time_limit_of(string_of(node, "time_limit")),
                                  key.source().begin.line, key.source().begin.column};
                // time_limit_of gives no value for bad text. As that fails here, a later reader
                // may take an empty limit to mean that the key was not written.
                if (!out.time_limit.value)
                    fail(node, "time_limit must be " + std::string(time_limit_rule));
            } else if (key == "expected_failure") {
                out.expected_failure = expected_failure_of(node);
                expected_failure_node = &node;
            } else if (key == "fail") {
                out.fail = {fail_of(node), key.source().begin.line, key.source().begin.column};
                fail_node = &node;
            } else if (key == "platforms") {
                out.platforms = {platforms_of(node), key.source().begin.line,
                                 key.source().begin.column};
                platforms_node = &node;
            } else if (key == "expect") {
                read_expect(table_of(node, "expect"), out, stem, siblings);
                has_expect = true;
            } else if (key == "redactions") {
                out.redactions = redactions_of(node, "redactions");
            } else {
                fail(key, unknown_key_message(KeyPlace::top, key.str()));
            }
        } catch (Wrong& wrong) {
            wrongs.add(std::move(wrong));
        }
    }
    wrongs.throw_any(path);
    // Asked after throw_any, since args that are present but wrong also leave has_args false, and
    // the user would be told they are missing. An empty array is enough. A missing key has no
    // place, so the error is put at the file's start.
    if (!has_args) throw Wrong{{1, 1}, "a case needs args, the tool's arguments"};
    // A signal after "5s" with a time_limit of "3s" compares 5000 with 3000 and is refused; equal
    // times are refused too. This covers a limit written in the case itself, as one from a folder
    // is not known yet.
    if (signal_node != nullptr && out.time_limit.value &&
        out.signal->after >= *out.time_limit.value)
        fail(*signal_node, "signal.after is " + std::to_string(out.signal->after.count()) +
                               " ms, past the case's time_limit of " +
                               std::to_string(out.time_limit.value->count()) + " ms (line " +
                               std::to_string(out.time_limit.line) +
                               "): the run would be killed before the signal is sent; send it "
                               "sooner or give the case longer");
    check_modes(out, mode_places);
    if (fail_node != nullptr) {
        // strace makes the calls fail, on Linux alone; a signal would reach strace, not the tool.
        if (out.signal)
            fail(*fail_node,
                 "fail and signal cannot go together: the signal would reach strace, "
                 "not the tool");
        // The list must be exactly "linux": "posix", or linux along with another, is refused
        // although Linux is among them.
        if (platforms_node != nullptr && out.platforms.value != std::vector<std::string>{"linux"})
            fail(*platforms_node,
                 "a case with fail runs on Linux only: leave platforms out or "
                 "make it [\"linux\"]");
        out.platforms = {"linux"};
        // Without a written platforms key, the list takes the place of fail. Its line is then not
        // 0, so inherit_folder_settings leaves it alone and a folder's platforms cannot widen it.
        if (platforms_node == nullptr) {
            out.platforms.line = out.fail.line;
            out.platforms.column = out.fail.column;
        }
    }
    // Tests the key and not its text, so even an empty stdin in the case conflicts with a .stdin
    // file.
    if (stdin_node != nullptr && siblings.stdin_text) {
        fail(*stdin_node, "stdin is given here and in " + std::string(stem) + ".stdin: keep one");
    }
    if (siblings.stdin_text) out.stdin_text = *siblings.stdin_text;
    // Without an expect table read_expect has not run, so the sibling files are taken here; a case
    // may consist of args and a .stdout file alone.
    if (!has_expect) {
        out.stdout_text = take_text(nullptr, 0, "stdout", siblings.stdout_text, stem);
        out.stderr_text = take_text(nullptr, 0, "stderr", siblings.stderr_text, stem);
    }
    // Comes after the texts are settled, so that an expected failure may name a stream whose text
    // comes from a sibling file.
    if (out.expected_failure && !has_expectation(out, out.expected_failure->expectation)) {
        fail(*expected_failure_node,
             "expected_failure.expect names '" + out.expected_failure->expectation +
                 "', which the case does not expect (status, stdout, stderr, json, json_absent, "
                 "files.<path> of expect.files, directories.<path> of expect.directories or "
                 "tree)");
    }
    return out;
}

// A folder's defaults file: the keys a case may inherit, each read as the case reads it.
FolderSettings read_folder_table(const toml::table& root, std::string_view path) {
    // Unlike read_table, this stops at the first error. Each setting records the path of this file
    // beside its line, so that a message about an inherited value can name where it was written.
    FolderSettings out;
    out.path = std::string(path);
    for (const auto& [key, node] : root) {
        declared(KeyPlace::folder, key);
        const std::uint32_t line = key.source().begin.line;
        const std::uint32_t column = key.source().begin.column;
        if (key == "env") {
            out.env = env_of(node);
        } else if (key == "env_remove") {
            out.env_remove = {env_remove_of(node), line, column, out.path};
        } else if (key == "clean_env") {
            out.clean_env = {clean_env_of(node), line, column, out.path};
        } else if (key == "files") {
            for (const auto& [file, value] : table_of(node, "files")) {
                FileFixture fixture = file_fixture_of(file, value);
                // Marks the fixture as coming from the defaults file; without it, the line kept in
                // the fixture would seem to be one of the case's.
                fixture.file = out.path;
                out.files.push_back(std::move(fixture));
            }
        } else if (key == "registry") {
            out.registry = {registry_of(table_of(node, "registry")), line, column, out.path};
        } else if (key == "time_limit") {
            out.time_limit = {time_limit_of(string_of(node, "time_limit")), line, column, out.path};
            if (!out.time_limit.value)
                fail(node, "time_limit must be " + std::string(time_limit_rule));
        } else if (key == "platforms") {
            out.platforms = {platforms_of(node), line, column, out.path};
        } else if (key == "redactions") {
            out.redactions = redactions_of(node, "redactions");
            for (auto& redaction : out.redactions) redaction.file = out.path;
        } else {
            fail(key, unknown_key_message(KeyPlace::folder, key.str()));
        }
    }
    return out;
}

// Where the first line of a string literal's text starts: after its opening quotes, and for a
// multi-line string after the line end that directly follows them, which TOML drops.
std::pair<std::uint32_t, std::uint32_t> text_start(std::string_view source, std::uint32_t line,
                                                   std::uint32_t column) {
    // If the place cannot be found in the source, it is returned as it came, so an error still
    // points at the literal.
    const auto begin = offset_of(source, line, column);
    if (!begin) return {line, column};
    const std::string_view rest = source.substr(*begin);
    // Three quotes must be tested before one. With the literal at 4:10, text directly after three
    // quotes starts at 4:13, text after a line end at 5:1, and a one-line string at 4:11.
    if (rest.starts_with("'''") || rest.starts_with("\"\"\"")) {
        const std::string_view after = rest.substr(3);
        if (after.starts_with('\n') || after.starts_with("\r\n")) return {line + 1, 1};
        return {line, column + 3};
    }
    return {line, column + 1};
}

// The first fault of a pattern in `text`, expected text that `source` holds as the string
// literal at `line`:`column` (a sibling's text: its own file, from its first line).
std::optional<FormatError> expected_text_fault(std::string_view text, const std::string& file,
                                               std::string_view source, std::uint32_t line,
                                               std::uint32_t column) {
    // Gives no tokens, so this finds faults in the patterns themselves. The fault's line and
    // column count from 1 within the text.
    const auto fault = check_expected_text(text, {});
    if (!fault) return std::nullopt;
    std::uint32_t at_line = static_cast<std::uint32_t>(fault->line);
    std::uint32_t at_column = static_cast<std::uint32_t>(fault->column);
    // Shifts the place from the text to the file. In a one-line string at 7:10 the text starts at
    // 7:11, so a fault at 1:5 is at 7:15. If three quotes at 7:10 are followed by a line end, the
    // text starts at 8:1 and a fault at 3:2 is at 10:2. Columns shift on the text's first line
    // alone.
    if (line != 0) {
        const auto [first_line, first_column] = text_start(source, line, column);
        if (at_line == 1) at_column += first_column - 1;
        at_line += first_line - 1;
    }
    return FormatError{file, at_line, at_column, fault->what};
}

// Every expected text of the case whose patterns a faulty one would make unmatchable: its
// streams, its files and the strings of its JSON.
std::optional<FormatError> first_pattern_fault(const CaseFile& c, std::string_view source) {
    for (const auto* text : {&c.stdout_text, &c.stderr_text}) {
        if (!*text) continue;
        // An inline text is reported in the case, a sibling's in its own file, whose name
        // take_text stored as the source.
        const std::string file = (*text)->is_inline() ? c.path : (*text)->source;
        if (auto fault =
                expected_text_fault((*text)->text, file, source, (*text)->line, (*text)->column))
            return fault;
    }
    // For files the place is the line of the key, and the fault's line and column within the
    // content go into the message. An expected absence has no content to check.
    for (const ExpectedFile& expected : c.expected_files) {
        if (!expected.content) continue;
        if (auto fault = check_expected_text(*expected.content, {}))
            return FormatError{c.path, expected.line, 1,
                               "expect.files '" + expected.path + "', its line " +
                                   std::to_string(fault->line) + ", column " +
                                   std::to_string(fault->column) + ": " + fault->what};
    }
    return std::nullopt;
}

// Where the token that starts at `at` ends: a string or a comment whole (to the end of its line
// when a one-line string does not close, to the end of the text when a longer one does not),
// anything else one byte.
std::size_t token_end(std::string_view text, std::size_t at, bool& quoted) {
    // Sets quoted for comments as well as strings, since both may hold characters outside ASCII.
    // The result is always greater than at, which keeps the caller's loop moving.
    const char c = text[at];
    quoted = c == '"' || c == '\'' || c == '#';
    // find gives npos when no line end follows; as the largest value, it is turned by min into the
    // end of the text.
    if (c == '#') return std::min(text.find('\n', at), text.size());
    if (!quoted) return at + 1;
    if (const auto end = toml_string_end(text, at)) return *end;
    // An unclosed string is still treated as one up to this point, so that its characters are not
    // reported as misplaced and the parser can name the missing quote.
    const bool multi_line = text.substr(at).starts_with(std::string(3, c));
    return multi_line ? text.size() : std::min(text.find('\n', at), text.size());
}

// Characters TOML allows nowhere (a raw control character other than tab and the line ends) or
// only in strings and comments (anything but ASCII), found before the parser runs so that the
// error says which character it is.
std::optional<FormatError> unreadable_character(std::string_view text, const std::string& source) {
    // Walks the text token by token, and each token byte by byte, keeping the line and column that
    // the error will show.
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    // Captures by reference, so the place is that of the character being looked at when it is
    // called. Twelve bytes hold "U+", eight hexadecimal digits and the end.
    const auto refuse = [&](char32_t code, const char* why) {
        char shown[12];
        std::snprintf(shown, sizeof shown, "U+%04X", static_cast<unsigned>(code));
        return FormatError{source, line, column, std::string("the character ") + shown + why};
    };
    // A byte-order mark may open the file; it counts as one column.
    const bool marked = text.starts_with("\xEF\xBB\xBF");
    // The mark is three bytes but one column, hence the start at byte 3 and column 2.
    if (marked) column = 2;
    for (std::size_t at = marked ? 3 : 0; at < text.size();) {
        bool quoted = false;
        const std::size_t end = token_end(text, at, quoted);
        for (; at < end; ++at) {
            const char c = text[at];
            // Plain char may be signed, which would make bytes from 0x80 up negative and pass them
            // off as less than 0x20.
            const auto byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F)
                return refuse(byte, " is not allowed in TOML; write it as an escape in a string");
            // In UTF-8 each byte of a character outside ASCII is 0x80 or more, so the first is met
            // here and the whole character is decoded for the message.
            if (byte >= 0x80 && !quoted)
                return refuse(code_point_at(text, at),
                              " is not allowed outside a string or a comment in TOML");
            if (c == '\n') {
                ++line;
                column = 1;
            } else if (!is_utf8_continuation(c)) {
                ++column;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

// Gives the offset just past the closing quote, or nothing if begin is not at a quote or the
// string does not close. Used by token_end to step over a string whole.
std::optional<std::size_t> toml_string_end(std::string_view text, std::size_t begin) {
    if (begin >= text.size() || (text[begin] != '"' && text[begin] != '\'')) return std::nullopt;
    const char quote = text[begin];
    const bool basic = quote == '"';
    const std::string_view rest = text.substr(begin);
    if (rest.starts_with(std::string(3, quote))) {
        for (std::size_t k = begin + 3; k < text.size(); ++k) {
            // In a basic string a backslash takes the next character with it, so an escaped quote
            // does not count towards the closing ones. Literal strings, in single quotes, have no
            // escapes and skip this.
            if (basic && text[k] == '\\') {
                ++k;
                continue;
            }
            if (text[k] != quote) continue;
            // Counts the quotes in a row. Three open, an a follows and four close: the run of 4
            // starts at offset 3 + 1 and the end is offset 8, with one quote belonging to the
            // text. Beyond 5, the rest lies outside the string.
            std::size_t run = 0;
            while (k + run < text.size() && text[k + run] == quote) ++run;
            // Up to two quotes before the closing three belong to the string.
            if (run >= 3) return k + std::min<std::size_t>(run, 5);
            // One or two quotes inside the string are text. Together with the loop's own step this
            // goes on just after them.
            k += run - 1;
        }
        return std::nullopt;
    }
    for (std::size_t k = begin + 1; k < text.size(); ++k) {
        // A one-line string has to close before the line ends, even where a backslash stands
        // before the line end, as tested below.
        if (text[k] == '\n') return std::nullopt;
        if (basic && text[k] == '\\') {
            if (k + 1 < text.size() && text[k + 1] == '\n') return std::nullopt;
            ++k;
            continue;
        }
        if (text[k] == quote) return k + 1;
    }
    return std::nullopt;
}

std::string FormatError::text() const {
    if (line == 0) return file + ": " + what;
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what;
}

bool applies_here(const std::vector<std::string>& platforms) {
    // No list means no restriction. Otherwise one match is enough, and "posix" matches on a
    // platform that is_posix_platform accepts, whatever its own name.
    if (platforms.empty()) return true;
    return std::any_of(platforms.begin(), platforms.end(), [](const std::string& name) {
        return name == platform_name() || (name == "posix" && is_posix_platform());
    });
}

std::optional<std::chrono::milliseconds> duration_of(std::string_view text) {
    std::int64_t unit = 0;
    // Has to be tested before the single s: "300ms" ends with both, and cutting just the s would
    // leave "300m", which is no number.
    if (text.ends_with("ms")) {
        unit = 1;
        text.remove_suffix(2);
    } else if (text.ends_with('s')) {
        unit = 1000;
        text.remove_suffix(1);
    } else {
        return std::nullopt;
    }
    std::int64_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // The whole text must be digits, so "1.5s", "2 s" and a bare "ms" give nothing. The limit of
    // an hour is divided by the unit, 3600 for s and 3600000 for ms, and compared before
    // multiplying, so the product cannot overflow.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || count < 0 ||
        count > 3600 * 1000 / unit)
        return std::nullopt;
    return std::chrono::milliseconds(count * unit);
}

std::optional<std::chrono::milliseconds> time_limit_of(std::string_view text) {
    const auto limit = duration_of(text);
    // A limit of zero would end each run at once; it gives nothing, the same as text that is not a
    // duration.
    if (!limit || limit->count() == 0) return std::nullopt;
    return limit;
}

std::optional<std::uint64_t> fixture_size_of(std::string_view text) {
    std::uint64_t unit = 1;
    if (text.ends_with("KiB")) {
        unit = 1024;
    } else if (text.ends_with("MiB")) {
        unit = 1024 * 1024;
    }
    // Both suffixes have three characters. "17MiB" becomes 17 times 1048576, which is 17825792.
    if (unit != 1) text.remove_suffix(3);
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // Reading into an unsigned number makes from_chars refuse a minus sign. As in duration_of, the
    // count is compared with the limit divided by the unit, so that the multiplication below
    // cannot overflow.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        count > max_fixture_size / unit)
        return std::nullopt;
    return count * unit;
}

std::optional<std::uint32_t> mode_of(std::string_view text) {
    // Three digits or four, so "444" and "0444" give the same mode; the largest is "7777", 4095.
    if (text.size() != 3 && text.size() != 4) return std::nullopt;
    std::uint32_t mode = 0;
    for (const char c : text) {
        if (c < '0' || c > '7') return std::nullopt;
        // "0444" goes 0, 4, 36, 292, the decimal form of octal 444.
        mode = mode * 8 + static_cast<std::uint32_t>(c - '0');
    }
    return mode;
}

std::variant<CaseFile, FormatError> parse_case(std::string_view text, std::string_view path,
                                               const CaseSiblings& siblings) {
    const std::string source(path);
    // Runs before the parser so that a forbidden character is named by its code point with its
    // place.
    if (auto error = unreadable_character(text, source)) return *error;
    toml::parse_result parsed = toml::parse(text, std::string_view(source));
    if (!parsed) {
        const auto& error = parsed.error();
        return FormatError{source, error.source().begin.line, error.source().begin.column,
                           std::string(error.description())};
    }
    try {
        CaseFile c = read_table(parsed.table(), path, siblings);
        // Patterns are checked last, on a case that has been read without error, and with the raw
        // text at hand, which is needed to place a fault inside a literal.
        if (auto fault = first_pattern_fault(c, text)) return *fault;
        return c;
    } catch (const Wrong& wrong) {
        // The end of each Wrong thrown by read_table: it becomes a returned error, so callers of
        // parse_case do not see the exception.
        return FormatError{source, wrong.where.line, wrong.where.column, wrong.what};
    }
}

std::vector<Redaction> tokens_of(const std::vector<Redaction>& suite,
                                 const std::vector<Located<Redaction>>& folder,
                                 const std::vector<Located<Redaction>>& own) {
    // Later sources win by name: suite, then folder, then the case's own. A replaced token keeps
    // its position and a new one goes to the end, so suite A, B with folder B and own C gives A,
    // the folder's B, and C.
    std::vector<Redaction> tokens = suite;
    const auto put = [&](const Redaction& r) {
        for (Redaction& held : tokens) {
            if (held.name == r.name) {
                held = r;
                return;
            }
        }
        tokens.push_back(r);
    };
    for (const auto& r : folder) put(r.value);
    for (const auto& r : own) put(r.value);
    return tokens;
}

std::variant<CaseSiblings, FormatError> read_case_siblings(
    const std::filesystem::path& path, const std::optional<SiblingsListed>& listed) {
    const std::string name = path_text(path);
    CaseSiblings siblings;
    std::filesystem::path stem = path;
    stem.replace_extension();
    // Returns the error text, empty when all is well. A sibling that is not there is no error and
    // leaves its target without a value, which is different from a file that exists and is empty.
    const auto sibling = [&](const char* extension, bool listed_there,
                             std::optional<std::string>& into) {
        std::filesystem::path file = stem;
        // Appends instead of replacing, so a case named "a.b.toml" has the sibling "a.b.stdin".
        file += extension;
        std::error_code ignored;
        // With a listing, a file that it does not mention is passed over without asking the disk;
        // one that it mentions but that is gone counts as not there.
        if ((listed && !listed_there) || !std::filesystem::exists(file, ignored))
            return std::string();
        std::string bytes;
        if (std::string error = read_whole_file(file, bytes); !error.empty())
            return "cannot read " + path_text(file) + ": " + error;
        into = std::move(bytes);
        return std::string();
    };
    const SiblingsListed there = listed.value_or(SiblingsListed{});
    for (const auto& [extension, listed_there, into] :
         {std::tuple<const char*, bool, std::optional<std::string>*>{".stdin", there.stdin_file,
                                                                     &siblings.stdin_text},
          {".stdout", there.stdout_file, &siblings.stdout_text},
          {".stderr", there.stderr_file, &siblings.stderr_text}}) {
        if (std::string error = sibling(extension, listed_there, *into); !error.empty())
            return FormatError{name, 0, 0, error};
    }
    return siblings;
}

namespace {

// Reads the case's trees: the folders its keys name, else `<case>.in/` and `<case>.out/` when
// they are there (with `listed`, when it lists them).
std::optional<FormatError> read_trees(const std::filesystem::path& path,
                                      const std::optional<SiblingsListed>& listed, CaseFile& c) {
    const std::filesystem::path folder = path.parent_path();
    std::filesystem::path stem = path;
    stem.replace_extension();
    // The same steps serve both trees: the key, the ending of the folder beside the case, whether
    // a listing allows that folder, whether the tree holds fixtures, and where the result goes.
    for (const auto& [key, companion, there, fixtures, into] :
         {std::tuple{&c.tree_in_key, ".in", !listed || listed->in_folder, true, &c.tree_in},
          std::tuple{&c.tree_out_key, ".out", !listed || listed->out_folder, false, &c.tree_out}}) {
        std::filesystem::path beside = stem;
        beside += companion;
        std::error_code error;
        const bool beside_there = there && std::filesystem::is_directory(beside, error);
        const std::string key_name = fixtures ? "tree_in" : "expect.tree_out";
        std::filesystem::path tree;
        // A named folder must exist and excludes the one beside the case. Without the key, the
        // folder beside the case is used if it is there, and otherwise the case has no such tree.
        if (key->line != 0) {
            if (beside_there)
                return FormatError{c.path, key->line, key->column,
                                   key_name + " names " + key->value + ", and " +
                                       path_text(beside) + "/ is there beside the case: keep one"};
            // The name is taken relative to the case's own folder, not to the working directory.
            tree = folder / path_from_text(key->value);
            if (!std::filesystem::is_directory(tree, error))
                return FormatError{c.path, key->line, key->column,
                                   key_name + ": no folder " + path_text(tree)};
        } else if (beside_there) {
            tree = beside;
        } else {
            continue;
        }
        auto read = read_case_tree(tree, fixtures);
        if (auto* wrong = std::get_if<FormatError>(&read)) return std::move(*wrong);
        *into = std::get<CaseTree>(std::move(read));
        (*into)->line = key->line;
        // Adds to the count that read_case completes with the case's text and its siblings.
        for (const TreeEntry& entry : (*into)->entries) c.bytes_read += entry.bytes.size();
    }
    if (c.tree_at.line != 0 && !c.tree_out)
        return FormatError{c.path, c.tree_at.line, c.tree_at.column,
                           "expect.tree_at says where the expected tree is compared, and the case "
                           "has none (" +
                               path_text(stem) + ".out/ or expect.tree_out)"};
    // Completes the check that has_expectation puts off for "tree", now that it is known whether
    // an expected tree was read.
    if (c.expected_failure && c.expected_failure->expectation == "tree" && !c.tree_out)
        return FormatError{c.path, c.expected_failure->line, 1,
                           "expected_failure.expect names 'tree', and the case expects no tree (" +
                               path_text(stem) + ".out/ or expect.tree_out)"};
    return std::nullopt;
}

}  // namespace

std::variant<CaseFile, FormatError> read_case(const std::filesystem::path& path,
                                              const std::optional<SiblingsListed>& listed,
                                              const std::filesystem::path& outermost) {
    const std::string name = path_text(path);
    std::string text;
    if (const std::string error = read_whole_file(path, text); !error.empty())
        return FormatError{name, 0, 0, "cannot read: " + error};
    auto siblings = read_case_siblings(path, listed);
    if (auto* error = std::get_if<FormatError>(&siblings)) return std::move(*error);
    const CaseSiblings& read = std::get<CaseSiblings>(siblings);
    auto parsed = parse_case(text, name, read);
    // If parsing failed, parsed holds the error and is returned as it is, without reading trees or
    // folder defaults.
    if (auto* c = std::get_if<CaseFile>(&parsed)) {
        if (auto error = read_trees(path, listed, *c)) return std::move(*error);
        auto chain = folder_settings_for(path, outermost);
        if (auto* error = std::get_if<FormatError>(&chain)) return std::move(*error);
        // Comes last, so that the case's own settings are in place and the folders can fill just
        // what it left open.
        inherit_folder_settings(*c, std::get<std::vector<FolderSettings>>(chain));
        c->bytes_read += text.size();
        for (const auto* sibling : {&read.stdin_text, &read.stdout_text, &read.stderr_text})
            c->bytes_read += sibling->has_value() ? (*sibling)->size() : 0;
    }
    return parsed;
}

// Takes the name without its SIG, so "TERM" may match where "SIGTERM" gives nothing; signal_of
// uses that to offer the shorter spelling.
std::optional<ChildSignal> signal_named(std::string_view name) {
    for (const ChildSignal signal : child_signals) {
        if (child_signal_name(signal).substr(3) == name) return signal;
    }
    return std::nullopt;
}

std::variant<FolderSettings, FormatError> parse_folder_settings(std::string_view text,
                                                                std::string_view path) {
    const std::string source(path);
    if (auto error = unreadable_character(text, source)) return *error;
    toml::parse_result parsed = toml::parse(text, std::string_view(source));
    if (!parsed) {
        const auto& error = parsed.error();
        return FormatError{source, error.source().begin.line, error.source().begin.column,
                           std::string(error.description())};
    }
    // Follows the same order as parse_case: characters, syntax, then meaning. Patterns need no
    // later pass here, because redactions_of has tested each token.
    try {
        return read_folder_table(parsed.table(), path);
    } catch (const Wrong& wrong) {
        return FormatError{source, wrong.where.line, wrong.where.column, wrong.what};
    }
}

std::variant<FolderSettings, FormatError> read_folder_settings(const std::filesystem::path& path) {
    const std::string name = path_text(path);
    std::error_code missing;
    // A folder without a defaults file is ordinary and gives empty settings, with the path still
    // filled in.
    if (!std::filesystem::exists(path, missing)) {
        FolderSettings none;
        none.path = name;
        return none;
    }
    std::string text;
    if (const std::string error = read_whole_file(path, text); !error.empty())
        return FormatError{name, 0, 0, "cannot read: " + error};
    return parse_folder_settings(text, name);
}

namespace {

// A folder's defaults as read, for as long as their file keeps its size and time: a thousand
// cases of one folder read it once.
std::variant<FolderSettings, FormatError> cached_folder_settings(
    const std::filesystem::path& path) {
    struct Read {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type time;
        std::variant<FolderSettings, FormatError> settings;
    };
    // Guards the cache, which the whole process shares. The file is read without holding it, so
    // two threads may read the same file at once; the later one then stores its result over the
    // other's.
    static std::mutex mutex;
    static std::map<std::string, Read> cache;
    std::error_code error;
    // Size and time are taken before the content is read. If the file changes in between, the
    // entry carries the old ones, and the next call finds a difference and reads again.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    const auto time =
        error ? std::filesystem::file_time_type() : std::filesystem::last_write_time(path, error);
    // A file whose size or time cannot be had is read without the cache, and read_folder_settings
    // decides whether it is missing or unreadable.
    if (error) return read_folder_settings(path);
    const std::string key = path_text(path);
    {
        const std::lock_guard lock(mutex);
        const auto found = cache.find(key);
        if (found != cache.end() && found->second.size == size && found->second.time == time)
            return found->second.settings;
    }
    auto read = read_folder_settings(path);
    const std::lock_guard lock(mutex);
    // Errors are kept as well as settings, so a faulty file gives the same error to each case
    // until it changes. The key is the path as spelled, and the settings carry that spelling in
    // their messages.
    cache[key] = Read{size, time, read};
    return read;
}

}  // namespace

std::variant<std::vector<FolderSettings>, FormatError> folder_settings_for(
    const std::filesystem::path& case_path, const std::filesystem::path& outermost) {
    // Ordered from the folder nearest the case outwards; inherit_folder_settings depends on this
    // order to let the nearer folder win.
    std::vector<FolderSettings> chain;
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    // An absolute path keeps its own spelling, which failures then show.
    std::filesystem::path folder = case_path.is_absolute()
                                       ? case_path.parent_path()
                                       : std::filesystem::absolute(case_path, error).parent_path();
    for (; !error && !folder.empty(); folder = folder.parent_path()) {
        const std::filesystem::path file = folder / std::string(folder_settings_name);
        if (std::filesystem::is_regular_file(file, error)) {
            // Named as the case is: from the working directory when the case's path is relative.
            std::filesystem::path shown = file;
            // With the working directory /work, /work/cases/x is shown as cases/x. A file outside
            // it would begin with ".." and keeps its absolute path.
            if (case_path.is_relative()) {
                const std::filesystem::path relative = file.lexically_relative(here);
                if (!relative.empty() && *relative.begin() != "..") shown = relative;
            }
            auto read = cached_folder_settings(shown);
            if (auto* wrong = std::get_if<FormatError>(&read)) return std::move(*wrong);
            chain.push_back(std::get<FolderSettings>(std::move(read)));
        }
        // Looking for a file that is not there may set error, which would end the climb at the
        // first folder without defaults.
        error.clear();
        // The climb ends at the folder that holds .git or at the root, whose parent is itself. The
        // test follows the reading, so that folder's own defaults still count.
        if (std::filesystem::exists(folder / ".git", error) || folder == folder.parent_path())
            break;
    }
    error.clear();
    if (outermost.empty() || !std::filesystem::is_regular_file(outermost, error)) return chain;
    for (const FolderSettings& read : chain) {
        // Compares the files themselves and not their spellings, so a defaults file already met on
        // the way up is not applied a second time when reached by another path.
        if (std::filesystem::equivalent(path_from_text(read.path), outermost, error)) return chain;
    }
    auto read = cached_folder_settings(outermost);
    if (auto* wrong = std::get_if<FormatError>(&read)) return std::move(*wrong);
    // Put last, so any folder found on the way up takes precedence over it.
    chain.push_back(std::get<FolderSettings>(std::move(read)));
    return chain;
}

void inherit_folder_settings(CaseFile& c, const std::vector<FolderSettings>& chain) {
    // True for names in the case's own env_remove. Once a folder's list has been taken over below,
    // its file is set and the list no longer holds back variables that folders supply.
    const auto removed_by_case = [&](const std::string& name) {
        return c.env_remove.file.empty() &&
               std::find(c.env_remove.value.begin(), c.env_remove.value.end(), name) !=
                   c.env_remove.value.end();
    };
    // Sets the list even when no folder has tokens, so that an empty list can be told from folders
    // not yet having been applied.
    c.folder_redactions.emplace();
    for (const FolderSettings& folder : chain) {
        for (const auto& token : folder.redactions) {
            const bool named = std::any_of(
                c.folder_redactions->begin(), c.folder_redactions->end(),
                [&](const auto& nearer) { return nearer.value.name == token.value.name; });
            if (!named) c.folder_redactions->push_back(token);
        }
        // Variables are merged one by one. What a nearer folder added is already in c.env, so a
        // farther folder's value for the same name is skipped: with A=1 near and A=2 farther out,
        // the case gets A=1.
        for (const auto& entry : folder.env) {
            const bool set = std::any_of(c.env.begin(), c.env.end(), [&](const auto& given) {
                return given.first == entry.first;
            });
            if (!set && !removed_by_case(entry.first)) c.env.push_back(entry);
        }
        for (const FileFixture& fixture : folder.files) {
            // A fixture is replaced whole by one of the same path; its text, kind and mode are not
            // mixed.
            const bool laid = std::any_of(c.files.begin(), c.files.end(), [&](const auto& given) {
                return given.path == fixture.path;
            });
            if (!laid) c.files.push_back(fixture);
        }
        if (c.env_remove.line == 0 && folder.env_remove.value)
            c.env_remove = {*folder.env_remove.value, folder.env_remove.line,
                            folder.env_remove.column, folder.env_remove.file};
        if (c.clean_env.line == 0 && folder.clean_env.value)
            c.clean_env = {*folder.clean_env.value, folder.clean_env.line, folder.clean_env.column,
                           folder.clean_env.file};
        // The registry is taken whole from the nearest folder that has one, and agents from
        // several are not combined. The file is noted apart, as the case's registry carries no
        // place.
        if (!c.registry && folder.registry.value) {
            c.registry = folder.registry.value;
            c.registry_file = folder.registry.file;
        }
        if (c.time_limit.line == 0 && folder.time_limit.value) c.time_limit = folder.time_limit;
        // A case that makes calls fail runs on Linux alone, whatever its folders say.
        if (c.platforms.line == 0 && !folder.platforms.value.empty())
            c.platforms = folder.platforms;
    }
}

}  // namespace golden_live
