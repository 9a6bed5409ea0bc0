/*
 * Decides whether a byte buffer is XML text the framework's reader can take. The text is cut at
 * its first zero byte, checked as strict UTF-8, then walked once by Scanner. Scanner dispatches on
 * '<' and '&' and keeps one position and one nesting depth. Each of its steps moves the position
 * past what it accepts, and the first thing it refuses ends the whole scan with false.
 */
#include "platform/XmlTextGuard.h"

#include <cstring>
#include <string_view>

namespace qel
{

namespace
{
// These limits keep every reference short. Twelve decimal digits stay below 10^12 and eight hex
// digits below 2^32, so the value built in number cannot overflow a long long before
// isUnicodeScalar refuses anything above 0x10ffff.
constexpr size_t maxEntityNameLength = 32;
constexpr size_t maxDecimalDigits = 12;
constexpr size_t maxHexDigits = 8;

bool isContinuationByte (unsigned char c) { return (c & 0xc0) == 0x80; }

/** Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. */
bool isValidUtf8 (std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*> (text.data());
    const auto* end = p + text.size();

    while (p < end)
    {
        const auto c = *p++;
        if (c < 0x80)
            continue;

        size_t extra = 0;
        unsigned char low = 0x80, high = 0xbf; // allowed range of the first continuation byte

        // A lone continuation byte (0x80 to 0xbf), 0xc0, 0xc1 and anything from 0xf5 up can only
        // start overlong or out-of-range forms, so they fall to the refusing else.
        if (c >= 0xc2 && c <= 0xdf)
            extra = 1;
        else if (c >= 0xe0 && c <= 0xef)
        {
            extra = 2;
            low = c == 0xe0 ? 0xa0 : 0x80;
            // For example, ED A0 80 (U+D800) fails because A0 is above 0x9f, and E0 80 80 (an
            // overlong U+0000) fails because 80 is below 0xa0.
            high = c == 0xed ? 0x9f : 0xbf;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            extra = 3;
            low = c == 0xf0 ? 0x90 : 0x80;
            high = c == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;

        if ((size_t) (end - p) < extra || p[0] < low || p[0] > high)
            return false;

        for (size_t i = 1; i < extra; ++i)
            if (! isContinuationByte (p[i]))
                return false;

        p += extra;
    }

    return true;
}

bool isAsciiLetter (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit (char c) { return c >= '0' && c <= '9'; }
bool isHexDigit (char c) { return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isNameChar (char c) { return isAsciiLetter (c) || isDigit (c) || c == '_' || c == '-' || c == '.' || c == ':'; }
bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// This serves both bases. Decimal digits take only the first branch; for letters, OR-ing 0x20
// lowers the case, so 'B' and 'b' both give 11.
int hexValue (char c) { return isDigit (c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Zero is refused as well, so &#0; fails.
bool isUnicodeScalar (long long v) { return v > 0 && v <= 0x10ffff && (v < 0xd800 || v > 0xdfff); }

/** Walks the text once, keeping the nesting depth the reader would build. */
class Scanner
{
public:
    explicit Scanner (std::string_view t)
        : text (t)
    {
    }

    bool run()
    {
        while (pos < text.size())
        {
            // Every byte other than '<' and '&' is passed one at a time, since its encoding was
            // already checked.
            const bool ok = text[pos] == '<' ? markup() : text[pos] == '&' ? entity()
                                                                           : (++pos, true);
            if (! ok)
                return false;
        }

        return true;
    }

private:
    bool startsWith (std::string_view s) const { return text.compare (pos, s.size(), s) == 0; }

    /** Moves past the next occurrence of terminator; false when there is none. */
    bool skipPast (std::string_view terminator)
    {
        const auto found = text.find (terminator, pos);
        if (found == std::string_view::npos)
            return false;

        pos = found + terminator.size();
        return true;
    }

    bool markup()
    {
        if (startsWith ("<!--"))
        {
            pos += 4;
            return skipPast ("-->");
        }

        if (startsWith ("<![CDATA["))
        {
            pos += 9;
            return skipPast ("]]>");
        }

        // Inside an element the reader can loop forever on a processing instruction.
        if (startsWith ("<?"))
        {
            pos += 2;
            // A processing instruction is accepted only outside every element.
            return depth == 0 && skipPast ("?>");
        }

        // Document type declarations can define entities that expand into further elements.
        if (startsWith ("<!"))
            return false;

        if (startsWith ("</"))
        {
            pos += 2;
            // A closing tag lowers the depth and skips its name unchecked. A closing tag with no
            // element open brings depth to -1, which refuses the text.
            return --depth >= 0 && skipPast (">");
        }

        ++pos;
        return startTag();
    }

    bool startTag()
    {
        if (! name())
            return false;

        for (;;)
        {
            skipSpace();

            if (startsWith ("/>"))
            {
                pos += 2;
                return true;
            }

            if (startsWith (">"))
            {
                ++pos;
                // With maxSafeXmlDepth at 32, the 33rd nested open tag makes depth 33 and refuses
                // the text. Self-closing tags leave the depth unchanged.
                return ++depth <= maxSafeXmlDepth;
            }

            if (! attribute())
                return false;
        }
    }

    bool attribute()
    {
        if (! name())
            return false;

        skipSpace();
        if (! startsWith ("="))
            return false;

        ++pos;
        skipSpace();

        if (! (startsWith ("\"") || startsWith ("'")))
            return false;

        const char quote = text[pos++];

        // References inside the value must be as complete as in text, and reaching the end before
        // the closing quote refuses the text.
        while (pos < text.size() && text[pos] != quote)
            if (! (text[pos] == '&' ? entity() : (++pos, true)))
                return false;

        if (pos >= text.size())
            return false;

        ++pos;
        return true;
    }

    bool name()
    {
        const auto start = pos;
        while (pos < text.size() && isNameChar (text[pos]))
            ++pos;

        return pos > start;
    }

    void skipSpace()
    {
        while (pos < text.size() && isSpace (text[pos]))
            ++pos;
    }

    /** A complete reference to a character or a name, ending in ';'. */
    bool entity()
    {
        ++pos;

        if (startsWith ("#x") || startsWith ("#X"))
        {
            pos += 2;
            return number (maxHexDigits, isHexDigit, 16);
        }

        if (startsWith ("#"))
        {
            ++pos;
            return number (maxDecimalDigits, isDigit, 10);
        }

        const auto start = pos;
        // The name is read in full before its length is compared, so a name of 33 characters
        // fails. A name that is accepted must still end in ';'.
        if (! name() || pos - start > maxEntityNameLength)
            return false;

        return semicolon();
    }

    bool number (size_t maxDigits, bool (*isDigitOfBase) (char), int base)
    {
        long long value = 0;
        size_t digits = 0;

        for (; pos < text.size() && isDigitOfBase (text[pos]); ++pos)
        {
            if (++digits > maxDigits)
                return false;

            // For example, &#x41; reads the digits 4 and 1, giving 4*16+1 = 65, and then the ';'.
            value = value * base + hexValue (text[pos]);
        }

        // A reference with no digits, such as &#; or &#x;, is refused.
        return digits > 0 && isUnicodeScalar (value) && semicolon();
    }

    bool semicolon()
    {
        if (! startsWith (";"))
            return false;

        ++pos;
        return true;
    }

    const std::string_view text;
    size_t pos = 0;
    int depth = 0;
};
} // namespace

bool isSafeXmlText (const char* text, size_t size)
{
    if (text == nullptr)
        return false;

    // A size of zero, or a zero first byte, gives an empty view, which both checks accept.
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, size));
    const std::string_view view (text, zero != nullptr ? (size_t) (zero - text) : size);

    return isValidUtf8 (view) && Scanner (view).run();
}

} // namespace qel
