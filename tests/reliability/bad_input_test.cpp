// Bad input to the real vantle: hostile ids on the command line and in the registry, broken
// registries, and contexts that are symbolic links out of the store. Each is refused with a
// message and leaves every file as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "reliability_support.h"
#include "sandbox_home.h"
#include "store_snapshot.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
using golden_live::RunResult;
using namespace std::string_literals;

// Runs the real tool on hostile ids, malformed registries and symbolic links, and checks that it
// refuses them without changing a file. The ids listed here feed two tests, one passing them as
// arguments and one writing them into the registry. Most runs go through expect_refused, which
// snapshots the sandbox before and after and hands back the result, so that the caller can check
// which reason was given. Files are planted before that call, since anything written during it
// would count as a change by the tool.
const std::vector<std::string>& bad_ids() {
    static const std::vector<std::string> ids{
        "",
        ".",
        "..",
        "../etc/passwd",
        "/etc/passwd",
        "a/b",
        "a\\b",
        "-rf",
        "a b",
        "good.md",
        "~",
        "\xd0\xb0gent",              // Cyrillic a
        "\xef\xbd\x81\xef\xbd\x82",  // fullwidth ab
        "agent\xc2\xa0",             // trailing no-break space
        "\xff\xfe",                  // not UTF-8 at all
        std::string(65, 'a'),
    };
    return ids;
}

// GoogleTest builds a new fixture for each test, so tests never see each other's files. Within one
// test all runs share the sandbox, which works because refused runs must leave it unchanged.
class BadInput : public testing::Test {
  protected:
    // The good context exists so that a command naming it can fail only for its other argument or
    // for a planted link. The project folder is made here because run_live starts the tool in it
    // even when no registry is written.
    void SetUp() override {
        write_bytes(context("good"), "the good context\n");
        write_bytes(home_.path() / "outside" / "secret.md", "not the tool's to read\n");
        fs::create_directories(project());
    }

    /// Runs `<tool> live <words...>` from the project directory.
    RunResult run_live(const std::vector<std::string>& words) const {
        // The working directory matters: registry() lies below the project folder, and the tests
        // plant it there for the tool to find.
        golden_live::Command command = live(home_.path(), words);
        command.working_directory = project();
        return run_checked(command);
    }
    fs::path context(const std::string& id) const {
        return home_.path() / ".qel" / "psyches" / "tracked" / (id + ".md");
    }
    fs::path project() const { return home_.path() / "project"; }
    fs::path registry() const { return project() / ".claude" / "LIVE_AGENT_IDS.json"; }

    /// Runs the words and checks that they are refused with exit `code` and leave the whole
    /// sandbox as it was.
    RunResult expect_refused(const std::vector<std::string>& words, int code = 1) {
        // The snapshot covers the whole home, including outside/ and the project, so a write that
        // went through a link would show up as a difference too.
        const TreeSnapshot before = snapshot(home_.path());
        RunResult ended = run_live(words);
        // A crash ends the process by a signal, which is checked apart from the exit code so that
        // it can't pass for a refusal. These are EXPECT checks because ASSERT can't be used in a
        // function that returns a value.
        EXPECT_EQ(ended.term_signal, 0);
        EXPECT_EQ(ended.exit_code, code) << ended.stderr_bytes.view();
        EXPECT_FALSE(ended.stderr_bytes.view().empty()) << "refused without a message";
        EXPECT_EQ(difference(before, snapshot(home_.path())), "");
        return ended;
    }

    golden_live::SandboxHome home_;
};

TEST_F(BadInput, HostileIdsOnTheCommandLineAreRefused) {
    for (const auto& id : bad_ids()) {
        SCOPED_TRACE("id '" + id + "'");
        // "--" lets an id that starts with '-' reach the id rule instead of the option parser.
        expect_refused({"context-save", "--", id, "text"});
        expect_refused({"psyche-download", "--", id});
        expect_refused({"clear-psyche", "--", id});
        expect_refused({"pulse", "--", id});
        // The prefix shows which argument was rejected. Here fresh is a plain id, so the refusal
        // must be about the source.
        EXPECT_NE(
            expect_refused({"fork", "--", id, "fresh"}).stderr_bytes.view().find("INVALID_SRC:"),
            std::string::npos);
        // With an existing source, the refusal must be about the new id.
        EXPECT_NE(
            expect_refused({"fork", "--", "good", id}).stderr_bytes.view().find("INVALID_NEW:"),
            std::string::npos);

        // Resolving a bad id is not a refusal by exit code: the tool ends with 0 and reports the
        // error as JSON on stdout. expect_refused does not fit, so the snapshots are compared by
        // hand.
        const TreeSnapshot before = snapshot(home_.path());
        // "--resolve=" + "" reads as a missing value, so only a leading '-' takes that form.
        const RunResult resolved =
            run_live(id.starts_with('-') ? std::vector<std::string>{"pick-spec", "--resolve=" + id}
                                         : std::vector<std::string>{"pick-spec", "--resolve", id});
        EXPECT_EQ(resolved.exit_code, 0) << resolved.stderr_bytes.view();
        // With exceptions turned off, text that is not JSON gives a discarded value, which fails
        // the is_object check below and prints the output instead of throwing.
        const auto line = nlohmann::json::parse(resolved.stdout_bytes.view(), nullptr, false);
        ASSERT_TRUE(line.is_object()) << resolved.stdout_bytes.view();
        EXPECT_TRUE(line.contains("error")) << resolved.stdout_bytes.view();
        EXPECT_EQ(difference(before, snapshot(home_.path())), "");
    }
}

TEST_F(BadInput, HostileIdsInTheRegistryAreRefused) {
    std::vector<std::string> ids = bad_ids();
    // The s suffix keeps all three characters. Without it the text would end at the NUL and the id
    // would be a plain a.
    ids.push_back("a\0b"s);  // only JSON can carry a NUL into an id
    ids.push_back("\0"s);
    for (const auto& id : ids) {
        SCOPED_TRACE("id '" + id + "'");
        nlohmann::json entry = {{"id", id}, {"last_active", "2024-01-01T00:00:00Z"}};
        nlohmann::json doc = {{"version", 2}, {"ids", {entry}}, {"last_used", id}};
        // The list holds bytes that are not UTF-8, on which dump throws by default. The replace
        // handler writes the replacement character instead, so for that id the registry holds
        // valid JSON with a different but still hostile id.
        write_bytes(registry(), doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        // Resolving good names a harmless id, yet it must fail as well: one bad entry makes the
        // whole registry unusable.
        for (const auto& words : {std::vector<std::string>{"pick-spec"},
                                  std::vector<std::string>{"pick-spec", "--resolve", "good"}}) {
            const RunResult ended = expect_refused(words);
            EXPECT_NE(ended.stderr_bytes.view().find("LIVE_AGENT_IDS.json"), std::string::npos)
                << ended.stderr_bytes.view();
            // Nothing may reach stdout, so a caller reading it can't take part of an answer for a
            // result.
            EXPECT_TRUE(ended.stdout_bytes.view().empty()) << ended.stdout_bytes.view();
        }
    }
}

TEST_F(BadInput, BrokenRegistriesAreRefusedWithoutACrash) {
    // A parser that recurses once for each bracket could run out of stack at such depths.
    // Unclosed, the text is broken JSON; with its closing brackets it is well formed, so both
    // kinds of input are tried.
    const std::string deep(100'000, '[');
    const std::string deepest(2'000'000, '[');
    // 50 << 20 is 52,428,800 bytes. The nested case splits that into 26,214,400 opening and as
    // many closing brackets.
    constexpr std::size_t fifty_mb = 50u << 20;
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"truncated", R"({"version":2,"ids":[)"},
        {"not JSON", "version=2"},
        {"top-level array", "[]"},
        {"null", "null"},
        {"version missing", R"({"ids":[]})"},
        {"version a string", R"({"version":"2","ids":[]})"},
        {"ids an object", R"({"version":2,"ids":{}})"},
        {"entry a number", R"({"version":2,"ids":[1]})"},
        {"entry without time", R"({"version":2,"ids":[{"id":"a"}]})"},
        {"bad time", R"({"version":2,"ids":[{"id":"a","last_active":"yesterday"}]})"},
        {"duplicate id", R"({"version":2,"ids":[{"id":"a","last_active":"2024-01-01T00:00:00Z"},)"
                         R"({"id":"a","last_active":"2024-01-01T00:00:00Z"}]})"},
        {"invalid UTF-8", "{\"version\":2,\"ids\":[],\"last_used\":\"\xff\"}"},
        {"100,000 open brackets", deep},
        {"100,000 nested arrays closed", deep + std::string(100'000, ']')},
        {"deeply nested version", R"({"version":)" + deep + std::string(100'000, ']') + "}"},
        {"deeply nested ids entry",
         R"({"version":2,"ids":[)" + deep + std::string(100'000, ']') + "]}"},
        {"2,000,000 nested arrays", deepest + std::string(2'000'000, ']')},
        {"50 MB of nested arrays", std::string(fifty_mb / 2, '[') + std::string(fifty_mb / 2, ']')},
        {"50 MB string",
         R"({"version":2,"ids":[],"last_used":")" + std::string(fifty_mb, 'x') + "\"}"},
    };
    // Each round replaces the registry before the snapshot is taken, so the planted text itself is
    // not counted as a change.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(registry(), c.text);
        const RunResult ended = expect_refused({"pick-spec"});
        EXPECT_NE(ended.stderr_bytes.view().find("LIVE_AGENT_IDS.json"), std::string::npos)
            << ended.stderr_bytes.view().substr(0, 500);
        // The 50 MB string is well-formed JSON, so a message that quoted the offending value would
        // be as large as the input. The bound holds for every case.
        EXPECT_LT(ended.stderr_bytes.view().size(), 4096u) << "the message repeats the input";
    }
}

TEST_F(BadInput, RegistryThatIsNotAPlainFileIsRefused) {
    // The content is a well-formed registry, so the first case can be refused only because the
    // path is a link.
    const std::string valid =
        R"({"version":2,"ids":[{"id":"good","last_active":"2024-01-01T00:00:00Z"}]})";
    write_bytes(home_.path() / "outside" / "registry.json", valid);
    // /dev/zero never reaches an end of file, so a tool that read it whole would not finish. The
    // dangling link must be refused too, rather than taken for a project without a registry.
    const struct {
        const char* name;
        fs::path target;  ///< where the registry link points; empty makes a directory
    } cases[] = {
        {"link to a valid registry", home_.path() / "outside" / "registry.json"},
        {"link to /dev/zero", "/dev/zero"},
        {"dangling link", home_.path() / "outside" / "missing.json"},
        {"directory", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all deletes a link itself and not its target, so registry.json under outside/
        // survives each round. On the first round there is nothing to remove, which is no error.
        fs::remove_all(registry());
        fs::create_directories(registry().parent_path());
        if (c.target.empty()) {
            fs::create_directory(registry());
        } else {
            fs::create_symlink(c.target, registry());
        }
        const RunResult ended = expect_refused({"pick-spec"});
        EXPECT_NE(ended.stderr_bytes.view().find("LIVE_AGENT_IDS.json"), std::string::npos)
            << ended.stderr_bytes.view();
    }
}

TEST_F(BadInput, ContextLinksOutOfTheStoreAreNeverFollowed) {
    const fs::path secret = home_.path() / "outside" / "secret.md";
    fs::create_symlink(secret, context("link"));
    // Each command touches the link in its own way: reading, overwriting, deleting, copying from
    // it and copying onto it.
    const struct {
        const char* name;
        std::vector<std::string> words;
    } cases[] = {
        {"download", {"psyche-download", "link"}},
        {"save", {"context-save", "link", "overwritten"}},
        {"clear", {"clear-psyche", "link"}},
        {"fork from", {"fork", "link", "fresh"}},
        {"fork onto", {"fork", "good", "link"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult ended = expect_refused(c.words);
        // The searched words open the secret file, so finding them on stdout would mean that the
        // link was followed.
        EXPECT_EQ(ended.stdout_bytes.view().find("not the tool's"), std::string::npos)
            << ended.stdout_bytes.view();
        EXPECT_NE(ended.stderr_bytes.view().find("symbolic link"), std::string::npos)
            << ended.stderr_bytes.view();
    }

    // The store directory itself replaced by a link out of the home.
    const fs::path tracked = context("good").parent_path();
    // After the move, good.md is still a plain file reachable under its old path. Only its parent
    // directory is a link, so checking the last part of the path alone would not catch it.
    fs::rename(tracked, home_.path() / "outside" / "tracked");
    fs::create_symlink(home_.path() / "outside" / "tracked", tracked);
    for (const auto& words : {std::vector<std::string>{"psyche-download", "good"},
                              std::vector<std::string>{"context-save", "good", "x"},
                              std::vector<std::string>{"clear-psyche", "good"},
                              std::vector<std::string>{"fork", "good", "fresh"}}) {
        SCOPED_TRACE(words.front() + " through a linked store directory");
        // The moved store still lies under the sandbox home, so the snapshots would show a context
        // saved, cleared or forked through the link.
        const RunResult ended = expect_refused(words);
        EXPECT_NE(ended.stderr_bytes.view().find("symbolic link"), std::string::npos)
            << ended.stderr_bytes.view();
    }
}

}  // namespace
}  // namespace reliability
