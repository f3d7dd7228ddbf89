// Text services for the suite: lenient UTF-8 decoding, White_Space trimming, strict i32 parsing.
#include "text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace golden_live {
namespace {

// Scans, repairs, cuts and escapes byte strings around one primitive, step_utf8, which measures
// the character or ill-formed subpart at an index. Decoding, validation, trimming and quoting walk
// a string by the length it returns, and decode_at turns a valid step into a code point. Long
// texts pass through head_and_tail or MessageTextSink; both cut with cut_between_characters and
// render with show_cut_text. Utf8Validator and MessageTextSink carry state from one call to the
// next, so pieces must reach them in text order. Integer parsing and line splitting work on plain
// bytes and need no UTF-8 step.
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Adding length to the index gives the next place to read whether or not the step is valid. It is
// never 0, so a loop that advances by it ends.
struct Utf8Step {
    std::size_t length;  ///< bytes consumed; 1..4
    bool valid;          ///< false: the consumed bytes are one maximal ill-formed subpart
    bool cut = false;    ///< not valid only because the input ended inside the character
};

// Reads one code point or one maximal ill-formed subpart, following the well-formed byte
// sequence table of the Unicode Standard (Table 3-7).
Utf8Step step_utf8(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // The caller must pass an i below s.size(); the lead byte is read without a check.
    const unsigned char lead = byte(i);
    if (lead < 0x80) return {1, true};
    std::size_t need = 0;
    // lo and hi bound the second byte only. E0 and F0 raise lo to refuse overlong forms, ED lowers
    // hi to keep out the surrogates U+D800 to U+DFFF, and F4 lowers it to stop at U+10FFFF.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        // 80 to BF only continue a character, C0 and C1 could only encode ASCII in overlong form,
        // and F5 upwards lies beyond U+10FFFF. One byte is consumed.
        return {1, false};
    }
    std::size_t k = i + 1;
    for (std::size_t n = 0; n < need; ++n, ++k) {
        // Every byte so far fits, so more input could still complete the character: E2 82 at the
        // end gives length 2 with cut set.
        if (k >= s.size()) return {k - i, false, true};
        const unsigned char b = byte(k);
        const unsigned char min = n == 0 ? lo : 0x80;
        const unsigned char max = n == 0 ? hi : 0xBF;
        // The byte that does not fit is left unconsumed, since it may start the next character: E2
        // 41 gives length 1, and 41 is read on its own.
        if (b < min || b > max) return {k - i, false};
    }
    return {need + 1, true};
}

// The length must come from a valid step at the same index; nothing is checked again here. For E2
// 82 AC the payload bits 2, 02 and 2C combine to 0x2000 | 0x80 | 0x2C, which is U+20AC.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t length) {
    const auto byte = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(s[k]));
    };
    switch (length) {
        case 1:
            return byte(i);
        case 2:
            return (byte(i) & 0x1F) << 6 | (byte(i + 1) & 0x3F);
        case 3:
            return (byte(i) & 0x0F) << 12 | (byte(i + 1) & 0x3F) << 6 | (byte(i + 2) & 0x3F);
        default:
            return (byte(i) & 0x07) << 18 | (byte(i + 1) & 0x3F) << 12 | (byte(i + 2) & 0x3F) << 6 |
                   (byte(i + 3) & 0x3F);
    }
}

// The index of the first byte at or after `i` that is not ASCII: captured streams are mostly
// ASCII and may be hundreds of megabytes long. Once a first word of eight bytes is ASCII, the run
// goes on 128 bytes at a time (the OR of sixteen words with no early exit is what compilers turn
// into vector instructions), then a word, then a byte at a time; text that is mostly not ASCII
// reads no block. A capture checks each piece it reads this way while it is still in the cache.
std::size_t skip_ascii(std::string_view s, std::size_t i) {
    // A byte is ASCII exactly when its top bit is clear. The mask tests that bit in all eight
    // bytes, so the byte order of the machine does not matter.
    constexpr std::uint64_t high_bits = 0x8080808080808080U;
    constexpr std::size_t block = 128;
    // memcpy makes the read valid at an address that is not aligned for a 64-bit word.
    const auto word_at = [&](std::size_t at) {
        std::uint64_t word = 0;
        std::memcpy(&word, s.data() + at, sizeof word);
        return word;
    };
    if (i + 8 <= s.size() && (word_at(i) & high_bits) == 0) {
        i += 8;
        while (i + block <= s.size()) {
            std::uint64_t any = 0;
            for (std::size_t k = 0; k < block; k += sizeof any) any |= word_at(i + k);
            // Some byte of this block is not ASCII. i stays at the start of the block, and the
            // word and byte loops below find the exact place.
            if ((any & high_bits) != 0) break;
            i += block;
        }
        while (i + 8 <= s.size() && (word_at(i) & high_bits) == 0) i += 8;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i;
}

constexpr std::string_view symbol_for_null = "\xE2\x90\x80";

// Appends valid UTF-8 text with each NUL shown as U+2400.
void append_showing_nul(std::string& out, std::string_view text) {
    // from marks the start of the text not yet copied. Each NUL grows from one byte to three, so
    // what callers reserve is an estimate, not a bound.
    std::size_t from = 0;
    for (std::size_t at = text.find('\0'); at != std::string_view::npos;
         at = text.find('\0', from)) {
        out.append(text.substr(from, at - from));
        out.append(symbol_for_null);
        from = at + 1;
    }
    out.append(text.substr(from));
}

constexpr std::size_t head_limit = message_text_limit / 2;
// The tail takes the remainder, so the two limits add up to message_text_limit even if that is
// odd.
constexpr std::size_t tail_limit = message_text_limit - head_limit;

// The head and the tail of a long text with a note in between.
std::string show_cut_text(const HeadAndTail& cut) {
    std::string out;
    // The note needs at most 47 bytes: 27 fixed ones and up to 20 digits of a 64-bit count.
    out.reserve(cut.head.size() + cut.tail.size() + 64);
    append_showing_nul(out, cut.head);
    out += "\n[... " + std::to_string(cut.left_out) + " bytes left out ...]\n";
    append_showing_nul(out, cut.tail);
    return out;
}

// These are code points, not bytes: 0x85 and 0xA0 arrive in UTF-8 as C2 85 and C2 A0, so text must
// be decoded before it is tested here.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Copy runs of ASCII without stepping one code point at a time.
        const std::size_t run = skip_ascii(bytes, i);
        out.append(bytes.substr(i, run - i));
        i = run;
        if (i >= bytes.size()) break;
        const Utf8Step step = step_utf8(bytes, i);
        if (step.valid) {
            out.append(bytes.substr(i, step.length));
        } else {
            // One mark stands for the whole subpart: a, E2, 82, b becomes a, U+FFFD, b. A lone bad
            // byte grows to three, so the output can outgrow the reserve.
            out.append(replacement_character);
        }
        i += step.length;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    Utf8Validator validator;
    validator.feed(bytes);
    // A text that ends inside a character leaves the validator pending rather than broken; valid()
    // rejects both.
    return validator.valid();
}

void Utf8Validator::feed(std::string_view piece) noexcept {
    // No later bytes can mend an ill-formed sequence, so the verdict is final.
    if (broken_) return;
    if (pending_size_ > 0) {
        // Finish the character an earlier piece began.
        std::array<char, 4> joined = pending_;
        // Four bytes hold the longest character and at most three are ever pending, so a piece
        // that is not empty gives at least one byte.
        const std::size_t take = std::min(piece.size(), joined.size() - pending_size_);
        std::copy_n(piece.data(), take, joined.data() + pending_size_);
        const Utf8Step step = step_utf8(std::string_view(joined.data(), pending_size_ + take), 0);
        if (step.cut) {  // this piece is too short to finish it
            // An empty piece also ends here and leaves the pending bytes as they were.
            pending_ = joined;
            pending_size_ += take;
            return;
        }
        if (!step.valid) {
            broken_ = true;
            return;
        }
        // Only the bytes that finished the character leave the piece: with E2 82 pending and AC 41
        // arriving, the step is 3 long, one byte is removed and 41 is read below. The pending
        // bytes alone were incomplete, so the subtraction cannot wrap.
        piece.remove_prefix(step.length - pending_size_);
        pending_size_ = 0;
    }
    for (std::size_t i = skip_ascii(piece, 0); i < piece.size(); i = skip_ascii(piece, i)) {
        const Utf8Step step = step_utf8(piece, i);
        if (step.cut) {
            // A cut step reaches the end of the piece, so these one to three bytes are all that is
            // left of it.
            std::copy_n(piece.data() + i, step.length, pending_.data());
            pending_size_ = step.length;
            return;
        }
        if (!step.valid) {
            broken_ = true;
            return;
        }
        i += step.length;
    }
}

// For valid bytes repaired_ stays empty and view() points at the caller's bytes, which must then
// outlive this object.
LenientText::LenientText(std::string_view bytes) : bytes_(bytes) {
    if (!is_valid_utf8(bytes)) repaired_ = decode_utf8_lossy(bytes);
}

// The flag is not checked: true for ill-formed bytes would make view() pass them on unrepaired.
LenientText::LenientText(std::string_view bytes, bool valid_utf8) : bytes_(bytes) {
    if (!valid_utf8) repaired_ = decode_utf8_lossy(bytes_);
}

std::string message_text(std::string_view text) {
    // The limit applies to the input; NULs shown as three bytes can make the result longer.
    if (text.size() > message_text_limit)
        return show_cut_text(head_and_tail(text, head_limit, tail_limit));
    std::string out;
    out.reserve(text.size());
    append_showing_nul(out, text);
    return out;
}

std::string show_in_message(std::string_view bytes) {
    // The named object keeps a repaired copy alive while its view is read below.
    const LenientText text(bytes);
    std::string out;
    out.reserve(text.view().size());
    append_showing_nul(out, text.view());
    return out;
}

void MessageTextSink::append(std::string_view piece) {
    // Counted before the piece is shortened, so that finish can work out how many bytes were
    // dropped.
    total_ += piece.size();
    if (head_.size() < head_limit_) {
        const std::size_t to_head = std::min(piece.size(), head_limit_ - head_.size());
        head_.append(piece.data(), to_head);
        piece.remove_prefix(to_head);
    }
    // The rest of this piece fills the tail by itself, so everything held in tail_ is too old to
    // keep.
    if (piece.size() >= tail_limit_) {
        tail_.assign(piece.substr(piece.size() - tail_limit_));
        return;
    }
    // A rendering comes in millions of small pieces: each is appended as it is, and the oldest
    // bytes are dropped only once the tail has grown by its bound, so a byte is moved at most once.
    tail_.append(piece);
    constexpr std::size_t least_slack = 4096;
    // With a tail limit of 524288 the tail is trimmed on reaching 1048576 bytes; with a limit of
    // 100, on reaching 4196.
    if (tail_.size() >= tail_limit_ + std::max(tail_limit_, least_slack))
        tail_.erase(0, tail_.size() - tail_limit_);
}

std::string MessageTextSink::finish() const {
    std::string_view tail = tail_;
    // Trimming a view leaves the sink unchanged, so more text can be appended after a call to
    // finish.
    if (tail.size() > tail_limit_) tail.remove_prefix(tail.size() - tail_limit_);
    // Nothing was dropped, so joining the two restores the text, including a character split
    // between them.
    if (total_ <= head_limit_ + tail_limit_) return message_text(head_ + std::string(tail));
    return show_cut_text(cut_between_characters(head_, tail, total_ - head_.size() - tail.size()));
}

std::string_view trim_white_space(std::string_view text) {
    // Leading: step forward one code point at a time.
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Utf8Step step = step_utf8(text, begin);
        // An ill-formed byte stops the trim and stays in the result.
        if (!step.valid || !is_white_space(decode_at(text, begin, step.length))) break;
        begin += step.length;
    }
    // Trailing: find the start of the last code point by skipping continuation bytes.
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && is_utf8_continuation(text[start])) --start;
        const Utf8Step step = step_utf8(text, start);
        // The step must end exactly at end; otherwise stray continuation bytes follow the
        // character, and trimming stops.
        if (!step.valid || start + step.length != end ||
            !is_white_space(decode_at(text, start, step.length))) {
            break;
        }
        end = start;
    }
    // Text that is all white space leaves begin at the end, so the second loop does not run and
    // the result is empty.
    return text.substr(begin, end - begin);
}

char32_t code_point_at(std::string_view text, std::size_t at) {
    // at must lie below text.size(), as step_utf8 reads that byte unchecked.
    const Utf8Step step = step_utf8(text, at);
    if (!step.valid) return static_cast<unsigned char>(text[at]);
    return decode_at(text, at, step.length);
}

std::size_t character_cut_before(std::string_view bytes, std::size_t at) {
    // No byte follows a cut at the end to show whether it splits a character, so the last
    // character itself is measured.
    if (at >= bytes.size()) {
        if (bytes.empty()) return 0;
        std::size_t last = bytes.size() - 1;
        while (last > 0 && bytes.size() - last < 4 && is_utf8_continuation(bytes[last])) --last;
        const Utf8Step step = step_utf8(bytes, last);
        // 41 E2 82 gives 1, dropping the unfinished character; 41 E2 82 AC gives 4.
        return step.valid && last + step.length == bytes.size() ? bytes.size() : last;
    }
    // A character has at most three continuation bytes, so three steps reach its lead byte: in 41
    // E2 82 AC, 3 moves back to 1.
    for (int k = 0; k < 3 && at > 0 && is_utf8_continuation(bytes[at]); ++k) --at;
    return at;
}

std::size_t character_cut_after(std::string_view bytes, std::size_t at) {
    for (int k = 0; k < 3 && at < bytes.size() && is_utf8_continuation(bytes[at]); ++k) ++at;
    return at;
}

HeadAndTail head_and_tail(std::string_view bytes, std::size_t head_bytes, std::size_t tail_bytes) {
    if (bytes.size() <= head_bytes + tail_bytes) return {bytes, {}, 0};
    // Past the check above the two slices cannot overlap, and at least one byte lies between them.
    return cut_between_characters(bytes.substr(0, head_bytes),
                                  bytes.substr(bytes.size() - tail_bytes),
                                  bytes.size() - head_bytes - tail_bytes);
}

HeadAndTail cut_between_characters(std::string_view head, std::string_view tail,
                                   std::size_t left_out) {
    const std::size_t head_size = character_cut_before(head, head.size());
    const std::size_t tail_begin = character_cut_after(tail, 0);
    // Bytes trimmed from either edge join the count, so head, tail and left_out still add up to
    // the full size. Two bytes dropped from the head and one from the tail add 3.
    return {head.substr(0, head_size), tail.substr(tail_begin),
            left_out + (head.size() - head_size) + tail_begin};
}

std::string_view to_string(IntParseError error) {
    switch (error) {
        case IntParseError::empty:
            return "empty";
        case IntParseError::invalid_digit:
            return "invalid digit";
        case IntParseError::too_large:
            return "too large";
        case IntParseError::too_small:
            return "too small";
    }
    // Reached only by a value that is none of the enumerators.
    return "unknown";
}

std::variant<std::int32_t, IntParseError> parse_i32(std::string_view text) {
    if (text.empty()) return IntParseError::empty;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
        // A sign alone counts as an invalid digit; empty is kept for text with no characters at
        // all.
        if (text.empty()) return IntParseError::invalid_digit;
    }
    // Accumulate as a negative number so that -2147483648 needs no special case.
    constexpr std::int64_t min = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t max = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return IntParseError::invalid_digit;
        // The range is checked after each digit, so value stays within about ten times the 32-bit
        // range and cannot overflow 64 bits, however long the text. It also means 99999999999x is
        // too large: the x is never reached.
        value = value * 10 - (c - '0');
        if (!negative && -value > max) return IntParseError::too_large;
        if (negative && value < min) return IntParseError::too_small;
    }
    return static_cast<std::int32_t>(negative ? value : -value);
}

std::string visible_bytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (b < 0x20 || b >= 0x7F) {
                    std::array<char, 5> hex{};
                    // b is passed rather than c, since a negative char would widen to an int and
                    // print C3 as FFFFFFC3. The array holds the four characters and the ending
                    // NUL.
                    std::snprintf(hex.data(), hex.size(), "\\x%02X", b);
                    out += hex.data();
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string quoted_text(std::string_view bytes) {
    std::string out = "\"";
    out.reserve(bytes.size() + 2);
    const auto escape = [&](unsigned char b) {
        std::array<char, 5> hex{};
        std::snprintf(hex.data(), hex.size(), "\\x%02X", b);
        out += hex.data();
    };
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80) {
            const Utf8Step step = step_utf8(bytes, i);
            // A complete character is copied as it is, while a lone C3 is written as \xC3.
            if (step.valid) {
                out.append(bytes.substr(i, step.length));
            } else {
                // Each byte of the subpart is escaped separately, so its value can be read back,
                // which a U+FFFD would not allow.
                for (std::size_t k = 0; k < step.length; ++k)
                    escape(static_cast<unsigned char>(bytes[i + k]));
            }
            i += step.length;
            continue;
        }
        switch (b) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // b is below 0x80 here, so 0x7F is the one control byte above the space.
                if (b < 0x20 || b == 0x7F) {
                    escape(b);
                } else {
                    out += static_cast<char>(b);
                }
        }
        ++i;
    }
    out += '"';
    return out;
}

std::vector<std::string_view> lines_with_ends(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // The length is at least 1, so the loop ends. "a\n\nb" gives "a\n", "\n" and "b".
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        // The views point into the caller's text, which must outlive them.
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

}  // namespace golden_live
