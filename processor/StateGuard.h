#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// Checks on a stored state before the framework's XML parser sees it. A
// state comes from a project file: untrusted bytes. The parser follows
// entity declarations without limit, recurses once per nesting level and
// decodes UTF-8 past the end of its buffer, so the text it will read must
// be small, valid UTF-8, free of declarations, and no deeper than the
// state format.
namespace dravo::state {

// Longest XML text accepted, in bytes.
inline constexpr std::size_t kMaxText = std::size_t{1} << 20;
// Deepest element nesting of the state format: root, "ABOTHER", "PARAM".
inline constexpr int kMaxDepth = 3;

// Well-formed UTF-8: no overlong forms, surrogates or code points past
// U+10FFFF, and no sequence cut off by the end. The framework's strings
// accept overlong forms and then copy more bytes than they measured.
bool validUtf8(std::string_view s);

// True when the XML text passes every check: at most kMaxText bytes, valid
// UTF-8 with no zero byte, a prolog of white space, comments and
// processing instructions only (no DOCTYPE or other declaration), one root
// element nested at most maxDepth deep with well-formed tags and quoted
// attributes, holding text, comments, CDATA sections and elements (no
// processing instruction, which can send the parser round in circles),
// and only the five predefined entities and numeric character references
// of valid characters. What follows the root is never read.
// Other documents of the same family (preset files) give their own depth.
bool textIsSafe(std::string_view text, int maxDepth = kMaxDepth);

// True when the binary state block (magic, length, text) holds a text that
// passes textIsSafe, taken exactly as the framework's binary XML reader
// takes it: the stored length clipped to the block, up to a zero byte.
bool blockIsSafe(const void* data, int sizeInBytes);

// A number read from the start of a text.
struct ReadNumber {
    // Beyond double range, the largest double or the smallest one above
    // zero, with the number's sign: what the number is nearest to while it
    // stays on its side of the range.
    double value;
    bool withinRange;    // false above the largest double or nonzero below the smallest
    std::size_t length;  // characters taken from the text, leading white space and sign included
};

// The number a text starts with (after white space and an optional sign),
// independent of the locale; nothing when it starts with none. Exponents
// and digits of any length read exactly. Texts read here never reach the
// framework's own number reader, which overflows a signed integer on
// exponents of ten or more digits.
std::optional<ReadNumber> readNumber(std::string_view text);

// The number a stored text starts with, as readNumber reads it; NaN when it
// lies beyond double range.
std::optional<double> storedNumber(std::string_view text);

}  // namespace dravo::state
