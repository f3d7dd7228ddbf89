// Baseline runs kept between the test processes of one CTest run, in a folder CTest empties first.
#include "baseline_cache.h"

#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <system_error>

#include "fixture_files.h"
#include "platform.h"

namespace faults {
namespace {

// Writes the outcome of a baseline run to a file and reads it back in another process.
// store_baseline writes the bytes serialised makes; load_baseline gives them to parsed, which
// takes the fields through Reader in the same order. The two must therefore change together, and
// this line with them, because parsed refuses a file that does not begin with it. A bad number, a
// text cut short or bytes left over gives no outcome rather than a partial one.
constexpr std::string_view format_line = "golden_live baseline 1\n";

// The file of a suite and tool: named by a hash of both paths (FNV-1a, the same in every
// process), holding both paths too, so that two pairs with one hash never mix.
std::filesystem::path file_of(const std::filesystem::path& folder, const std::string& suite,
                              const std::string& tool) {
    std::uint64_t hash = 14695981039346656037ULL;
    // The zero byte marks where one path ends, so that "ab" with "c" and "a" with "bc" hash
    // different bytes.
    for (const char c : suite + '\0' + tool) {
        // The cast keeps a byte above 127 from being sign-extended, which would change the upper
        // bits of the hash where char is signed.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    std::ostringstream name;
    name << "baseline-" << std::hex << hash;
    return folder / name.str();
}

// Texts are written as their length, a line end, then their bytes: any byte survives.
void put_text(std::string& out, std::string_view text) {
    out += std::to_string(text.size());
    out += '\n';
    out += text;
}

// A cursor over bytes it does not own, which must outlive it. A read that fails may already have
// consumed a length, so the caller gives up on the whole file instead of trying again.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}

    std::optional<std::uint64_t> number() {
        const std::size_t end = rest_.find('\n');
        // At most 19 digits are taken: the largest such number, 9999999999999999999, still fits in
        // 64 bits, so the sum below cannot overflow. The digits-only check also rules out a sign.
        if (end == std::string_view::npos || end == 0 || end > 19) return std::nullopt;
        std::uint64_t value = 0;
        for (const char c : rest_.substr(0, end)) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
        rest_.remove_prefix(end + 1);
        return value;
    }

    std::optional<std::string> text() {
        const auto size = number();
        // Checked first because substr would quietly return a shorter text when the file is cut
        // off.
        if (!size || *size > rest_.size()) return std::nullopt;
        std::string value(rest_.substr(0, *size));
        rest_.remove_prefix(*size);
        return value;
    }

    [[nodiscard]] bool at_end() const { return rest_.empty(); }

  private:
    std::string_view rest_;
};

std::string serialised(const std::string& suite, const std::string& tool,
                       const BaselineOutcome& outcome) {
    std::string out(format_line);
    put_text(out, suite);
    put_text(out, tool);
    put_text(out, outcome.error);
    out += outcome.run ? "1\n" : "0\n";
    if (outcome.run) {
        const SuiteRun& run = *outcome.run;
        // The exit code as a number that may be negative: shifted into the unsigned range.
        out += std::to_string(static_cast<std::int64_t>(run.exit_code) + (1LL << 32)) + '\n';
        put_text(out, run.output);
        // The count goes ahead of the entries so that the reader knows where they stop.
        out += std::to_string(run.report.size()) + '\n';
        for (const auto& [name, verdict] : run.report) {
            put_text(out, name);
            out += verdict.passed ? "1\n" : "0\n";
            put_text(out, verdict.failure);
        }
    }
    return out;
}

std::optional<BaselineOutcome> parsed(std::string_view bytes, const std::string& suite,
                                      const std::string& tool) {
    if (!bytes.starts_with(format_line)) return std::nullopt;
    Reader in(bytes.substr(format_line.size()));
    // The operands are read from left to right, suite then tool, as they were written. A read that
    // fails compares unequal too, so it needs no check of its own.
    if (in.text() != suite || in.text() != tool) return std::nullopt;
    BaselineOutcome outcome;
    const auto error = in.text();
    const auto has_run = in.number();
    if (!error || !has_run || *has_run > 1) return std::nullopt;
    outcome.error = *error;
    if (*has_run == 1) {
        SuiteRun run;
        const auto exit_code = in.number();
        const auto output = in.text();
        const auto count = in.number();
        if (!exit_code || !output || !count) return std::nullopt;
        // Undoes the shift made on writing: -11 is stored as 4294967285, and taking off 4294967296
        // gives -11 again.
        run.exit_code = static_cast<int>(static_cast<std::int64_t>(*exit_code) - (1LL << 32));
        run.output = *output;
        for (std::uint64_t i = 0; i < *count; ++i) {
            auto name = in.text();
            const auto passed = in.number();
            auto failure = in.text();
            // This also bounds the loop: a count larger than the entries present ends at the first
            // one that cannot be read.
            if (!name || !passed || *passed > 1 || !failure) return std::nullopt;
            run.report[std::move(*name)] = Verdict{*passed == 1, std::move(*failure)};
        }
        outcome.run = std::move(run);
    }
    if (!in.at_end()) return std::nullopt;
    return outcome;
}

}  // namespace

std::optional<std::filesystem::path> baseline_cache_folder() {
    const char* folder = std::getenv("GOLDEN_LIVE_BASELINE_CACHE");
    // Set but empty counts as unset.
    if (folder == nullptr || *folder == '\0') return std::nullopt;
    return std::filesystem::path(folder);
}

std::optional<BaselineOutcome> load_baseline(const std::filesystem::path& folder,
                                             const std::string& suite, const std::string& tool) {
    const golden_live::FileRead read = golden_live::read_file(file_of(folder, suite, tool));
    if (!read.error.empty()) return std::nullopt;
    return parsed(read.bytes, suite, tool);
}

void store_baseline(const std::filesystem::path& folder, const std::string& suite,
                    const std::string& tool, const BaselineOutcome& outcome) {
    std::error_code error;
    // The error is not looked at here: if the folder cannot be made, the write below fails and the
    // store is given up.
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path file = file_of(folder, suite, tool);
    // Aside under a name of this process's own, then renamed: a reader sees all or nothing.
    std::filesystem::path aside = file;
    aside += "." + std::to_string(std::random_device{}()) + ".new";
    if (!golden_live::write_whole_file(aside, serialised(suite, tool, outcome)).empty()) {
        std::filesystem::remove(aside, error);
        return;
    }
    std::filesystem::rename(aside, file, error);
    // A failed store is not reported. A later load finds what was there before, or nothing.
    if (error) std::filesystem::remove(aside, error);
}

}  // namespace faults
