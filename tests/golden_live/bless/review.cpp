// The questions of golden_bless --review and the files its answers leave.
#include "review.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace golden_live {
namespace {

// Asks for one verdict per difference and turns the verdicts into the texts to write.
// review_differences returns a vector parallel to its input, verdict k for difference k;
// review_summary counts it, and accepted_texts pairs it by index with the list of differences to
// set the flags for text_with. That list must therefore keep its order between the two calls.
// Nothing here writes a file: the new texts go back to the caller.
constexpr std::string_view prompt = "[a]ccept, [r]eject, [s]kip, [A]ccept all left, [q]uit? ";
constexpr std::string_view choices =
    "a accept, r reject (keep what is written), s skip, A accept this and every one left, "
    "q quit (write what was accepted, leave the rest)";

// The cast keeps both table lookups in range: a plain char may be signed, and a byte such as 0xE0
// would then index below zero. Escape shows as "byte 0x1B", from digits[1] and digits[11].
std::string shown_key(char key) {
    const auto byte = static_cast<unsigned char>(key);
    if (byte >= 0x20 && byte < 0x7F) return std::string("'") + key + "'";
    static constexpr char digits[] = "0123456789ABCDEF";
    return std::string("byte 0x") + digits[byte >> 4U] + digits[byte & 0xFU];
}

// The verdict a key gives, and the word it is echoed as.
struct Answer {
    Verdict verdict;
    std::string_view word;
    bool rest_too;  ///< the verdict holds for every difference after this one too
};

// A key's answer (the end of input's is a quit); nullopt for a key that is no answer.
std::optional<Answer> answer_of(std::optional<char> key) {
    if (!key) return Answer{Verdict::left, "quit (end of input)", true};
    switch (*key) {
        case 'a':
            return Answer{Verdict::accepted, "accept", false};
        case 'r':
            return Answer{Verdict::rejected, "reject", false};
        case 's':
            return Answer{Verdict::skipped, "skip", false};
        case 'A':
            return Answer{Verdict::accepted, "accept all left", true};
        case 'q':
            return Answer{Verdict::left, "quit", true};
        default:
            return std::nullopt;
    }
}

}  // namespace

std::vector<Verdict> review_differences(const std::vector<Difference>& differences,
                                        const KeySource& keys, std::ostream& out) {
    // Quit relies on this starting value: the loop breaks off, and the entries it never reached
    // are already `left`.
    std::vector<Verdict> verdicts(differences.size(), Verdict::left);
    const std::string count = std::to_string(differences.size());
    std::optional<Verdict> for_the_rest;
    for (std::size_t k = 0; k < differences.size(); ++k) {
        const std::string number = "[" + std::to_string(k + 1) + "/" + count + "] ";
        if (for_the_rest == Verdict::left) break;
        out << "\n" << number << differences[k].where << "\n" << differences[k].shown << "\n";
        // Only `A` gets here with a verdict set, since a quit has broken off above, so the fixed
        // word "accept" fits.
        if (for_the_rest) {
            out << number << "accept (all left)\n";
            verdicts[k] = *for_the_rest;
            continue;
        }
        std::optional<Answer> answer;
        bool ask = true;
        while (!answer) {
            if (ask) {
                // Runs again after a key that was no answer: an arrow key may arrive as Escape,
                // `[` and `A`, and the waiting `A` would otherwise accept everything.
                keys.drop_pressed();
                out << number << prompt << std::flush;
            }
            const std::optional<char> key = keys.next_key();
            // Enter answers nothing and asks nothing again, so a key and Enter is one answer.
            ask = !key || (*key != '\n' && *key != '\r');
            if (!ask) continue;
            answer = answer_of(key);
            // `*key` holds a value here, because answer_of turns the end of input into an answer.
            if (!answer) out << shown_key(*key) << " is no answer: " << choices << "\n";
        }
        out << answer->word << "\n";
        verdicts[k] = answer->verdict;
        if (answer->rest_too) for_the_rest = answer->verdict;
    }
    out << std::flush;
    return verdicts;
}

std::string review_summary(const std::vector<Verdict>& verdicts) {
    const auto count = [&](Verdict verdict) {
        return std::to_string(std::count(verdicts.begin(), verdicts.end(), verdict));
    };
    std::string summary = count(Verdict::accepted) + " accepted, " + count(Verdict::rejected) +
                          " rejected, " + count(Verdict::skipped) + " skipped";
    if (std::find(verdicts.begin(), verdicts.end(), Verdict::left) != verdicts.end())
        summary += ", " + count(Verdict::left) + " left";
    return summary;
}

std::vector<std::pair<std::filesystem::path, std::string>> accepted_texts(
    const std::vector<RewrittenFile>& files, const std::vector<Difference>& differences,
    const std::vector<Verdict>& verdicts) {
    std::vector<std::vector<bool>> chosen(files.size());
    for (std::size_t k = 0; k < files.size(); ++k) chosen[k].resize(files[k].changes.size());
    for (std::size_t k = 0; k < differences.size() && k < verdicts.size(); ++k) {
        // at() throws on an index that names no file or change, where [] would write outside the
        // flags.
        if (verdicts[k] == Verdict::accepted)
            chosen.at(differences[k].file).at(differences[k].change) = true;
    }
    std::vector<std::pair<std::filesystem::path, std::string>> texts;
    for (std::size_t k = 0; k < files.size(); ++k) {
        // A file with no accepted change is left out, so a caller that writes each returned text
        // does not touch it.
        if (std::find(chosen[k].begin(), chosen[k].end(), true) != chosen[k].end())
            texts.emplace_back(files[k].path, text_with(files[k], chosen[k]));
    }
    return texts;
}

}  // namespace golden_live
