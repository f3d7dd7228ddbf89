// Text services for the suite: lenient UTF-8 decoding, White_Space trimming, strict i32 parsing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace golden_live {

/// Decodes bytes as UTF-8, replacing each maximal ill-formed subpart with U+FFFD; the result is
/// always valid UTF-8.
std::string decode_utf8_lossy(std::string_view bytes);

/// Whether bytes are valid UTF-8 as a whole (no surrogates, no overlongs, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

/// Whether a byte continues a UTF-8 character (10xxxxxx) rather than starting one.
constexpr bool is_utf8_continuation(char c) noexcept {
    return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

/// The code point whose UTF-8 sequence starts at `at`, or the byte itself when no well-formed
/// sequence starts there.
char32_t code_point_at(std::string_view text, std::size_t at);

/// Where to cut `bytes` at or before `at` without halving a character: a cut before a
/// continuation byte moves back to its lead byte; a cut at the end drops a last character that
/// the bytes do not complete.
std::size_t character_cut_before(std::string_view bytes, std::size_t at);

/// Where to cut `bytes` at or after `at` without halving a character.
std::size_t character_cut_after(std::string_view bytes, std::size_t at);

/// A long text as a head and a tail with the count of bytes left out between them; a character
/// cut by either edge goes with the part that is left out.
struct HeadAndTail {
    std::string_view head;
    std::string_view tail;
    std::size_t left_out = 0;
};

/// `bytes` whole (as the head) when it is at most head_limit + tail_limit bytes long, else its
/// first head_limit and last tail_limit bytes, cut between characters.
HeadAndTail head_and_tail(std::string_view bytes, std::size_t head_limit, std::size_t tail_limit);

/// The same cut for a head and a tail kept apart, with `left_out` bytes between them (a text
/// seen piece by piece, of which only the two ends were kept).
HeadAndTail cut_between_characters(std::string_view head, std::string_view tail,
                                   std::size_t left_out);

/// Tells whether bytes that arrive piece by piece are valid UTF-8 as a whole; a character may
/// be split between pieces. Meant to look at each piece while it is still in the cache.
class Utf8Validator {
  public:
    void feed(std::string_view piece) noexcept;
    /// Whether everything fed so far is valid UTF-8 and ends with a whole character.
    [[nodiscard]] bool valid() const noexcept { return !broken_ && pending_size_ == 0; }

  private:
    std::array<char, 4> pending_{};  ///< the start of a character the next piece completes
    std::size_t pending_size_ = 0;
    bool broken_ = false;
};

/// The text view of captured bytes: the bytes themselves when they are valid UTF-8 (nothing is
/// copied), otherwise a repaired copy with each maximal ill-formed subpart replaced by U+FFFD.
class LenientText {
  public:
    explicit LenientText(std::string_view bytes);
    /// The same for bytes already known to be valid or not (a capture checks them as it reads):
    /// they are not read again when they are valid.
    LenientText(std::string_view bytes, bool valid_utf8);
    [[nodiscard]] std::string_view view() const noexcept {
        return repaired_ ? std::string_view(*repaired_) : bytes_;
    }

  private:
    std::string_view bytes_;
    std::optional<std::string> repaired_;
};

/// How much text a failure message carries whole; beyond it, the head and the tail.
inline constexpr std::size_t message_text_limit = std::size_t{1} << 20U;

/// Valid UTF-8 `text` as a failure message carries it: whole when it is at most
/// message_text_limit bytes, otherwise the first and the last half of that limit with a note in
/// place saying how many bytes were left out. NUL, which would end the message where the runner
/// takes it as a C string, is shown as U+2400 (SYMBOL FOR NULL); every other byte stays.
std::string message_text(std::string_view text);

/// Any bytes as a message carries them, whole: ill-formed UTF-8 repaired, NUL shown as U+2400.
std::string show_in_message(std::string_view bytes);

/// Collects text that is produced piece by piece (a rendering of a document) and keeps only
/// what message_text would show of it, so a huge rendering never lives in memory whole.
class MessageTextSink {
  public:
    /// Keeps the whole text up to `limit` bytes, else the first and the last half of it.
    explicit MessageTextSink(std::size_t limit = message_text_limit)
        : head_limit_(limit / 2), tail_limit_(limit - limit / 2) {}
    void append(std::string_view piece);
    /// What message_text would give for everything appended (with this sink's limit).
    [[nodiscard]] std::string finish() const;

  private:
    std::size_t head_limit_;
    std::size_t tail_limit_;
    std::string head_;
    /// The last bytes once the head is full: at least the last tail_limit_ of them, and at most
    /// twice that (or a little more for a small limit) before its oldest bytes are dropped.
    std::string tail_;
    std::size_t total_ = 0;
};

/// Removes leading and trailing characters with the Unicode White_Space property from valid UTF-8.
std::string_view trim_white_space(std::string_view text);

enum class IntParseError { empty, invalid_digit, too_large, too_small };

/// Name of a parse-error kind as failure messages show it: "empty", "invalid digit", ...
std::string_view to_string(IntParseError error);

/// Parses a decimal signed 32-bit integer: one optional sign, then ASCII digits only.
std::variant<std::int32_t, IntParseError> parse_i32(std::string_view text);

/// Renders bytes with invisible ones made visible: "\r", "\n", "\t", "\xNN" and "\\".
std::string visible_bytes(std::string_view bytes);

/// The lines of `text`, each with its '\n' (the last without one when the text does not end
/// with a line end); empty text has none. What every line-wise view of output (diffs, quoted
/// streams, expected text) splits by, so that a missing final line end or a CR always shows.
std::vector<std::string_view> lines_with_ends(std::string_view text);

/// Bytes as a quoted string a person reads back exactly: `"No live agents.\n"`. Escapes are
/// \\, \", \n, \r, \t, and \xNN for every other control byte and every byte that is not part
/// of valid UTF-8; any other character stands as it is.
std::string quoted_text(std::string_view bytes);

}  // namespace golden_live
