/*
 * Tests the guard that checks a saved state before the framework's XML parser sees it. textIsSafe
 * must accept well-formed texts of the format and refuse each listed entity construct, deep
 * nesting, bad character reference, broken markup and bad UTF-8, up to a size of kMaxText.
 * blockIsSafe reads the block's header as the framework does (magic, declared length, clipping to
 * the block) before the text check. readNumber and storedNumber must read numbers of any length
 * exactly and mark those past double range. The processor tests load refused blocks and check that
 * the parameters, the preset property and loadCount are left as they were.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "ProcessorFixture.h"
#include "StateBlock.h"
#include "StateGuard.h"

namespace {

using dravo::state::blockIsSafe;
using dravo::state::kMaxText;
using dravo::state::textIsSafe;
using plugin_test::block;

// Builds depth opening <a> tags and then as many closing ones; inside the <R> wrapper used below,
// the element depth is depth + 1.
std::string nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<a>";
    for (int i = 0; i < depth; ++i) s += "</a>";
    return s;
}

// Entities that expand to 8^3 copies of a short text.
const std::string kLaughs =
    R"(<?xml version="1.0"?><!DOCTYPE TarvelEQ [<!ENTITY a "lol"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">)"
    R"(<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;">]><TarvelEQ preset="&d;"/>)";

// Entities the framework's parser expands without end: the host hangs.
const std::string kGrowing =
    R"(<!DOCTYPE TarvelEQ [<!ENTITY a "&&b;&&b;&&b;&&b;&&b;&&b;&&b;&&b;&&b;&&b;"><!ENTITY b "xx&&b;">]>)"
    R"(<TarvelEQ preset="&a;"/>)";

// Each text is well-formed and must pass: predefined and numeric character references, single
// quotes, spaces around '=', comments and processing instructions before the root, CDATA, and
// anything after the closed root.
TEST(StateGuard, AcceptsWellFormedStatesOfTheFormat) {
    const char* texts[] = {
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<TarvelEQ preset="A &amp; B &lt;1&gt; &quot;x&quot; &apos;y&apos; &#65;&#x263A;"><PARAM id="l_dip" value="1.5"/>)"
        R"(<ABOTHER slot="1" preset='Zürich'><PARAM id="l_dip" value="2"></PARAM></ABOTHER></TarvelEQ>)",
        "  <!-- saved --> <?pi x?>\n<TarvelEQ/>",
        "<TarvelEQ a = \"1\"\tb='2'>text &gt; more<![CDATA[<not markup>]]><!-- <x> --></TarvelEQ>",
        "<TarvelEQ></TarvelEQ> anything after the root is never read: <!DOCTYPE",
    };
    for (const char* t : texts) EXPECT_TRUE(textIsSafe(t)) << t;
    // The root with two nested levels, three elements deep, passes; the refusal list below has the
    // same text with one level more.
    EXPECT_TRUE(textIsSafe("<R>" + nested(2) + "</R>"));
}

// Each text must fail: entity declarations, references to undeclared entities, nesting one level
// deeper than accepted, cut or out-of-range numeric references, unterminated references, a raw '<'
// in an attribute, unquoted or open attributes, text before the root, unclosed constructs, the
// empty text, an embedded zero byte, and bad UTF-8 or a non-ASCII name.
TEST(StateGuard, RefusesWhatTheParserMustNotSee) {
    const std::string texts[] = {
        kLaughs,
        kGrowing,
        R"(<!DOCTYPE TarvelEQ SYSTEM "/etc/passwd"><TarvelEQ/>)",
        R"(<TarvelEQ><!ENTITY x "y"></TarvelEQ>)",
        R"(<TarvelEQ preset="&x;"/>)",
        "<R>" + nested(3) + "</R>",
        "<R>" + nested(50000) + "</R>",
        R"(<TarvelEQ preset="&#x"/>)",
        "<TarvelEQ>&#x",
        R"(<TarvelEQ preset="&#0;"/>)",
        R"(<TarvelEQ preset="&#x110000;"/>)",
        R"(<TarvelEQ preset="&#xD800;"/>)",
        R"(<TarvelEQ preset="&#12a;"/>)",
        R"(<TarvelEQ preset="&amp"/>)",
        R"(<TarvelEQ preset="a<b"/>)",
        R"(<TarvelEQ preset=x/>)",
        R"(<TarvelEQ preset="open/>)",
        "<TarvelEQ preset>",
        "< TarvelEQ/>",
        "text<TarvelEQ/>",
        "<TarvelEQ><PARAM",
        "<TarvelEQ><!-- open",
        "<TarvelEQ><?pi?>text</TarvelEQ>",
        "<TarvelEQ><![CDATA[",
        "<TarvelEQ></ TarvelEQ>",
        "<TarvelEQ>",
        "",
        std::string("<TarvelEQ>\0</TarvelEQ>", 22),
        "<TarvelEQ preset=\"\xC3\"/>",              // cut sequence
        "<TarvelEQ preset=\"\xC0\xAF\"/>",          // overlong
        "<TarvelEQ preset=\"\xED\xA0\x80\"/>",      // surrogate
        "<TarvelEQ preset=\"\xF4\x90\x80\x80\"/>",  // past U+10FFFF
        "<TarvelEQ>\xE2\x82",
        "<T\xC3\xA9/>",  // a non-ASCII name
    };
    // Only the first 80 characters are printed, as the nested and entity texts are long.
    for (const auto& t : texts) EXPECT_FALSE(textIsSafe(t)) << t.substr(0, 80);
}

// A text of exactly kMaxText bytes passes and one byte more fails, so the limit is inclusive.
TEST(StateGuard, LimitsTheTextToOneMegabyte) {
    const std::string open = "<TarvelEQ preset=\"";
    const std::string close = "\"/>";
    const std::string fits = open + std::string(kMaxText - open.size() - close.size(), 'x') + close;
    ASSERT_EQ(fits.size(), kMaxText);
    EXPECT_TRUE(textIsSafe(fits));
    // One more 'x' right after the opening quote makes the text kMaxText + 1 bytes.
    EXPECT_FALSE(textIsSafe(open + "x" + fits.substr(open.size())));
}

TEST(StateGuard, ReadsTheBlockAsTheFrameworkDoes) {
    const std::string text = "<TarvelEQ/>";
    const juce::MemoryBlock good = block(text);
    const auto* bytes = static_cast<const char*>(good.getData());
    EXPECT_TRUE(blockIsSafe(bytes, static_cast<int>(good.getSize())));
    // A null pointer fails; so does a block of only 8 bytes, which leaves no text after the
    // header.
    EXPECT_FALSE(blockIsSafe(nullptr, 20));
    EXPECT_FALSE(blockIsSafe(bytes, 8));

    std::string raw(bytes, good.getSize());
    // Copies the good block and replaces one byte, so each case below differs from it in that byte
    // alone.
    const auto with = [&](std::size_t at, char c) {
        std::string s = raw;
        s[at] = c;
        return blockIsSafe(s.data(), static_cast<int>(s.size()));
    };
    EXPECT_FALSE(with(0, 'X'));                      // magic
    EXPECT_FALSE(with(4, 0));                        // length 0
    EXPECT_FALSE(with(7, static_cast<char>(0x80)));  // length below 0
    // A length past the block is clipped to it; the zero byte ends the text.
    EXPECT_TRUE(with(5, 1));
    // Clipped inside the root: the parser would see an unclosed tag.
    EXPECT_FALSE(blockIsSafe(bytes, static_cast<int>(good.getSize()) - 3));
}

// A number of any length reads exactly; beyond double range, as the
// nearest double on its side of the range, which storedNumber refuses.
TEST(StateGuard, ReadsNumbersOfAnyLength) {
    constexpr double kMax = std::numeric_limits<double>::max();
    constexpr double kTiny = std::numeric_limits<double>::denorm_min();
    const std::string many(400, '0');
    // Each case gives the text, the double read, whether it is within double range, and the
    // characters taken. Leading blanks count and reading stops where the number cannot go on: "
    // \t-2.5e3 dB" takes 2 blanks plus 6 characters, 8 in all; "1,5" and "1e" take 1 each.
    const struct {
        std::string text;
        double value;
        bool within;
        std::size_t length;
    } numbers[] = {
        {"1.5", 1.5, true, 3},
        {" \t-2.5e3 dB", -2500.0, true, 8},
        {"+.5", 0.5, true, 3},
        {"5.", 5.0, true, 2},
        {"1,5", 1.0, true, 1},
        {"0x10", 0.0, true, 1},
        {"1e", 1.0, true, 1},
        {"4.9e-324", kTiny, true, 8},
        {"1.7976931348623157e308", kMax, true, 22},
        {"0e4294967297", 0.0, true, 12},
        {"1e4294967297", kMax, false, 12},
        {"-1e2147483648", -kMax, false, 13},
        {"1.8e308", kMax, false, 7},
        {"0.0001e400", kMax, false, 10},
        {"1" + many + "e-90", kMax, false, 405},
        {"1e-4294967297", kTiny, false, 13},
        {"-0.0001e-400", -kTiny, false, 12},
        {"1000e-330", kTiny, false, 9},
        {"0." + many + "1", kTiny, false, 403},
        {"1" + many + "e-99999999999999999999999", kTiny, false, 426},
    };
    // Past the range, the value read is the largest or smallest double of its sign and
    // storedNumber gives NaN for it; within the range, storedNumber gives the value read.
    for (const auto& n : numbers) {
        const auto read = dravo::state::readNumber(n.text);
        ASSERT_TRUE(read.has_value()) << n.text;
        EXPECT_EQ(read->value, n.value) << n.text;
        EXPECT_EQ(read->withinRange, n.within) << n.text;
        EXPECT_EQ(read->length, n.length) << n.text;
        const auto stored = dravo::state::storedNumber(n.text);
        ASSERT_TRUE(stored.has_value()) << n.text;
        if (n.within)
            EXPECT_EQ(*stored, n.value) << n.text;
        else
            EXPECT_TRUE(std::isnan(*stored)) << n.text;
    }
    // The words inf and nan read as those values; a text with no digits, or a sign not directly
    // followed by one, reads as nothing.
    EXPECT_EQ(dravo::state::readNumber("-inf")->value, -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(dravo::state::readNumber("nan")->value));
    for (const char* none : {"", "  ", "+", "-", ".", "+-5", "--5", "- 5", "e5", "x1"})
        EXPECT_FALSE(dravo::state::readNumber(none).has_value()) << "'" << none << "'";
}

// Fixture for loading texts the guard refuses.
class HostileState : public plugin_test::ProcessorTest {};

// The value and preset set here must survive each refused load, and loadCount must stay 0.
TEST_F(HostileState, IsIgnoredLikeAForeignOne) {
    set("l_low_cut", 3.0f);
    proc->setRootProperty("preset", "Kept");
    // The PARAM child comes before the deep nesting, so any reading of it before the refusal would
    // change l_low_cut.
    const std::string deep = R"(<TarvelEQ><PARAM id="l_low_cut" value="5"/>)" + nested(50000) + "</TarvelEQ>";
    for (const std::string& text : {kLaughs, kGrowing, deep}) {
        plugin_test::load(*proc, block(text));
        EXPECT_EQ(proc->apvts.getRawParameterValue("l_low_cut")->load(), 3.0f);
        EXPECT_EQ(proc->rootProperty("preset").toString(), "Kept");
        EXPECT_EQ(proc->loadCount, 0);
    }
}

// JUCE 7's VST3 wrapper can hand the plug-in a size far past the end of
// its buffer (a crafted private-data trailer wraps its arithmetic). The
// loader then reads no further than the length the block itself declares:
// here the text ends at an unreadable page, and a read past it would crash.
TEST_F(HostileState, ASizePastTheBufferReadsOnlyTheDeclaredLength) {
    set("l_low_cut", 5.0f);
    const juce::MemoryBlock saved = plugin_test::save(*proc);
    const size_t n = saved.getSize() - 1;  // without the zero byte
    // Rounds n up to whole pages and maps one page more, which is made unreadable; the copy is
    // placed to end right before it. For n = 300 and 4096-byte pages, readable is 4096 and data
    // starts at offset 3796.
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t readable = (n + page - 1) / page * page;
    void* map = mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char*>(map) + readable, page, PROT_NONE), 0);
    char* data = static_cast<char*>(map) + readable - n;
    std::memcpy(data, saved.getData(), n);

    // A size far past the mapping; only the length in the block's own header may be read.
    constexpr int kWrapped = 1314322;
    EXPECT_TRUE(blockIsSafe(data, kWrapped));
    auto other = std::make_unique<TarvelProcessor>();
    other->setStateInformation(data, kWrapped);
    EXPECT_EQ(other->loadCount, 1);
    EXPECT_EQ(other->apvts.getRawParameterValue("l_low_cut")->load(), 5.0f);
    // Unmaps the readable pages and the unreadable page together.
    munmap(map, readable + page);
}

}  // namespace
