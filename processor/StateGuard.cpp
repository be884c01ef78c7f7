#include "StateGuard.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

namespace dravo::state {

namespace {

constexpr std::uint32_t kMagic = 0x21324356;  // "VC2!"

std::uint32_t littleEndian32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Characters of tag and attribute names, as the parser reads them (ASCII
// only: other letters are refused rather than guessed at).
bool nameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':' || c == '.';
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int digitValue(char c, int base) {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A forward-only reader of the markup the parser will walk, in the same
// order. Every construct it does not know refuses the text, so the parser
// never meets anything this reader has not measured.
class Reader {
public:
    Reader(std::string_view text, int maxDepth) : s(text), maxDepth(maxDepth) {}

    bool document() {
        if (!prolog()) return false;
        if (!at("<") || !element()) return false;
        for (;;) {
            if (depth == 0) return true;  // the root closed: the parser stops here
            if (!content()) return false;
        }
    }

private:
    std::string_view s;
    int maxDepth;
    size_t i = 0;
    int depth = 0;

    bool at(std::string_view token) const { return s.compare(i, token.size(), token) == 0; }
    bool more() const { return i < s.size(); }

    bool skipPast(std::string_view end) {
        const size_t p = s.find(end, i);
        if (p == std::string_view::npos) return false;
        i = p + end.size();
        return true;
    }

    void skipSpace() {
        while (more() && space(s[i])) ++i;
    }

    bool name() {
        const size_t start = i;
        while (more() && nameChar(s[i])) ++i;
        return i > start;
    }

    // Before the root: white space, comments and processing instructions
    // (the XML declaration among them).
    bool prolog() {
        for (;;) {
            skipSpace();
            if (at("<!--")) {
                i += 4;
                if (!skipPast("-->")) return false;
            } else if (at("<?")) {
                i += 2;
                if (!skipPast("?>")) return false;
            } else {
                return true;
            }
        }
    }

    // "&" followed by a predefined entity or a character reference of a
    // valid character; i is at the "&".
    bool reference() {
        ++i;
        for (std::string_view named : {"amp;", "quot;", "apos;", "lt;", "gt;"}) {
            if (at(named)) {
                i += named.size();
                return true;
            }
        }
        if (!at("#")) return false;
        ++i;
        int base = 10;
        if (at("x")) {
            base = 16;
            ++i;
        }
        std::uint32_t cp = 0;
        int digits = 0;
        for (; more() && digitValue(s[i], base) >= 0; ++i) {
            if (++digits > 7) return false;
            cp = cp * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digitValue(s[i], base));
        }
        if (digits == 0 || !at(";")) return false;
        ++i;
        return cp != 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }

    // A start tag from its "<": name, quoted attributes, "/>" or ">".
    bool element() {
        ++i;
        if (!name()) return false;
        for (;;) {
            skipSpace();
            if (at("/>")) {
                i += 2;
                return true;
            }
            if (at(">")) {
                ++i;
                return ++depth <= maxDepth;
            }
            if (!name()) return false;
            skipSpace();
            if (!at("=")) return false;
            ++i;
            skipSpace();
            if (!more() || (s[i] != '"' && s[i] != '\'')) return false;
            const char quote = s[i++];
            while (more() && s[i] != quote) {
                if (s[i] == '<') return false;
                if (s[i] == '&') {
                    if (!reference()) return false;
                } else {
                    ++i;
                }
            }
            if (!more()) return false;
            ++i;
        }
    }

    // One piece of an open element's content: text, a reference, a
    // comment, a CDATA section, a child element or the end tag. Not a
    // processing instruction: followed by text, one sends the parser back
    // to it for ever.
    bool content() {
        if (!more()) return false;
        if (s[i] == '&') return reference();
        if (s[i] != '<') {
            ++i;
            return true;
        }
        if (at("<!--")) {
            i += 4;
            return skipPast("-->");
        }
        if (at("<![CDATA[")) {
            i += 9;
            return skipPast("]]>");
        }
        if (at("</")) {
            i += 2;
            if (!name()) return false;
            skipSpace();
            if (!at(">")) return false;
            ++i;
            --depth;
            return true;
        }
        return element();
    }
};

// Whether a decimal number without sign that lies beyond double range lies
// above it, not nearer zero than its smallest number: whether its first
// significant digit, moved by the exponent, stands before the decimal point.
bool aboveRange(std::string_view number) {
    long long place = 0;  // of the first significant digit: 1 for units, 0 for tenths, -1 for hundredths
    bool point = false, significant = false;
    std::size_t i = 0;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        if (number[i] == '.') {
            point = true;
        } else if (!point) {
            significant = significant || number[i] != '0';
            if (significant) ++place;
        } else if (!significant) {
            significant = number[i] != '0';
            if (!significant) --place;
        }
    }
    long long exponent = 0;
    if (i < number.size()) {
        const bool down = number[++i] == '-';
        if (down || number[i] == '+') ++i;
        // Capped where every larger exponent gives the same side, far from
        // overflowing.
        constexpr long long kFar = 1'000'000'000'000'000;
        for (; i < number.size(); ++i) exponent = std::min(exponent * 10 + (number[i] - '0'), kFar);
        if (down) exponent = -exponent;
    }
    return place + exponent > 0;
}

}  // namespace

bool validUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        std::uint32_t cp, min;
        if ((b & 0xE0) == 0xC0) {
            extra = 1, cp = b & 0x1Fu, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, cp = b & 0x0Fu, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, cp = b & 0x07u, min = 0x10000;
        } else {
            return false;
        }
        if (s.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = cp << 6 | (c & 0x3Fu);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

bool textIsSafe(std::string_view text, int maxDepth) {
    if (text.size() > kMaxText || text.find('\0') != std::string_view::npos || !validUtf8(text)) return false;
    return Reader(text, maxDepth).document();
}

bool blockIsSafe(const void* data, int sizeInBytes) {
    if (data == nullptr || sizeInBytes <= 8) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (littleEndian32(bytes) != kMagic) return false;
    const auto length = static_cast<std::int32_t>(littleEndian32(bytes + 4));
    if (length <= 0) return false;
    const auto* text = reinterpret_cast<const char*>(bytes + 8);
    const auto n = static_cast<size_t>(std::min(sizeInBytes - 8, static_cast<int>(length)));
    const auto* end = static_cast<const char*>(std::memchr(text, 0, n));
    return textIsSafe(std::string_view(text, end != nullptr ? static_cast<size_t>(end - text) : n));
}

std::optional<ReadNumber> readNumber(std::string_view text) {
    const std::size_t size = text.size();
    while (!text.empty() && (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r')))
        text.remove_prefix(1);
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    // One sign only: from_chars would take a second minus.
    if (text.starts_with('-')) return std::nullopt;
    double value = 0.0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (stop == text.data()) return std::nullopt;
    const std::string_view number(text.data(), static_cast<std::size_t>(stop - text.data()));
    const std::size_t length = size - text.size() + number.size();
    if (error == std::errc()) return ReadNumber{negative ? -value : value, true, length};
    const double nearest =
        aboveRange(number) ? std::numeric_limits<double>::max() : std::numeric_limits<double>::denorm_min();
    return ReadNumber{negative ? -nearest : nearest, false, length};
}

std::optional<double> storedNumber(std::string_view text) {
    const auto number = readNumber(text);
    if (!number) return std::nullopt;
    return number->withinRange ? number->value : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace dravo::state
