/*
 * Checks qel::isSafeXmlText, a byte-level gate over XML text given as a pointer and a length,
 * against two tables: documents it must pass, such as saved parameter state and a settings file,
 * and malformed or risky ones it must refuse. Each row pairs a label with the text, and the label
 * is streamed into the failure message so a failing row names itself. Nesting is probed on both
 * sides of qel::maxSafeXmlDepth.
 */
#include "platform/XmlTextGuard.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Concatenates text the given number of times, so repeated ("ab", 3) is "ababab"; a count of zero
// or less gives an empty string.
std::string repeated (const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// Builds depth opening tags and then as many closing ones, so nested (2) is "<e><e></e></e>" and
// the nesting equals depth exactly.
std::string nested (int depth)
{
    return repeated ("<e>", depth) + repeated ("</e>", depth);
}

// Passes the string's own size, so embedded zero bytes stay inside the length the guard is given.
bool isSafe (const std::string& text)
{
    return qel::isSafeXmlText (text.data(), text.size());
}

struct GuardCase
{
    const char* name;
    std::string text;
};
} // namespace

TEST (XmlTextGuard, AcceptsWhatTheProgramAndTheFrameworkWrite)
{
    // The zero-byte row is built with an explicit length of nine, so bytes that are refused on
    // their own still reach the guard after the zero; passing means the scan ends at the first
    // zero byte.
    const GuardCase cases[] = {
        { "saved state", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Parameters midiLearnTable=\"QELMAP v1&#10;note 2 60 0 4 7 0 0 0 0 1&#10;\">"
                         "<PARAM id=\"DRYWET\" value=\"50.0\"/><PARAM id=\"CENTS_A\" value=\"-12\"/></Parameters>" },
        { "settings file", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"audioSetup\">\n"
                           "    <DEVICESETUP deviceType=\"JACK\" audioDeviceRate=\"48000.0\"/>\n  </VALUE>\n"
                           "  <VALUE name='shouldMuteInput' val=''/>\n</PROPERTIES>\r\n" },
        { "every kind of reference", "<a b=\"&amp;&LT;&gt;&quot;&apos;&#9;&#x41;&#X10FFFF;&#1114111;&unknown;\">&#x1F600;</a>" },
        { "comments, instructions and character data", "<!-- c --><?pi x?><a><!-- <b> --><![CDATA[<b>&]]>text</a><!-- end -->" },
        { "the deepest nesting allowed", nested (qel::maxSafeXmlDepth) },
        { "UTF-8 text of every length", "<a b=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5\">\xc3\xa9</a>" },
        { "the end at the first zero byte", std::string ("<a/>\0<<&\xff", 9) },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (isSafe (c.text)) << c.name;
}

TEST (XmlTextGuard, RefusesWhatTheXmlReaderCannotReadSafely)
{
    // The depth rows bracket the limit: one level past maxSafeXmlDepth must fail, and so must
    // 300000 opening tags that are never closed.
    const GuardCase cases[] = {
        { "one level too deep", nested (qel::maxSafeXmlDepth + 1) },
        { "very deep and unclosed", repeated ("<a>", 300000) },
        { "hexadecimal reference cut off by the end", "<a>&#X" },
        { "hexadecimal reference without digits", "<a>&#x;</a>" },
        { "hexadecimal reference with nine digits", "<a>&#x000000041;</a>" },
        { "decimal reference with thirteen digits", "<a>&#0000000000065;</a>" },
        { "reference to character zero", "<a>&#0;</a>" },
        { "reference to a surrogate", "<a>&#xD800;</a>" },
        { "reference beyond Unicode", "<a>&#x110000;</a>" },
        { "decimal reference with a letter", "<a>&#6a;</a>" },
        { "ampersand alone", "<a>fish & chips</a>" },
        { "reference without semicolon", "<a b=\"&amp\"/>" },
        { "reference that swallows the quote", "<a b=\"&x\" c=\"y;\"/>" },
        { "entity name that is markup", "<a>&<b><b>;</a>" },
        { "entity name too long", "<a>&" + std::string (33, 'n') + ";</a>" },
        { "document type", "<!DOCTYPE a [<!ENTITY e \"<b>&e;</b>\">]><a>&e;</a>" },
        { "plain document type", "<!DOCTYPE a><a/>" },
        { "instruction inside an element", "<a><?x?>text</a>" },
        { "instruction whose end overlaps its start", "<?>><!-- ?><a><?x?>text</a>-->" },
        { "markup inside a tag", "<a <!--/>-->>" },
        { "unquoted attribute", "<a b=c>" },
        { "attribute without value", "<a b>" },
        { "space before the tag name", "< a>" },
        { "slash inside a tag", "<a / >" },
        { "non-ASCII name", "<\xc3\xa9/>" },
        { "close tag without an open one", "</a><a>" },
        { "unterminated comment", "<a><!-- x" },
        { "unterminated character data", "<a><![CDATA[x" },
        { "unterminated instruction", "<?xml version=\"1.0\"" },
        { "unterminated attribute", "<a b=\"x" },
        { "invalid byte", "<a>\xff</a>" },
        { "overlong encoding", "<a>\xc0\xbc</a>" },
        { "encoded surrogate", "<a>\xed\xa0\x80</a>" },
        { "beyond Unicode", "<a>\xf4\x90\x80\x80</a>" },
        { "sequence cut off by the end", "<a>\xe2\x82" },
        { "lone continuation byte", "<a>\x80</a>" },
        { "UTF-16 text", std::string ("\xff\xfe<\0a\0/\0>\0", 10) },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (isSafe (c.text)) << c.name;

    // A null pointer with zero length is checked apart from the table and must be refused.
    EXPECT_FALSE (qel::isSafeXmlText (nullptr, 0));
}
