#pragma once

#include <cstddef>

namespace qel
{

/** The deepest element nesting accepted; our own texts are two to four levels deep. */
constexpr int maxSafeXmlDepth = 32;

/** True only for XML text that the framework's XML reader reads safely: valid UTF-8, elements nested
    at most maxSafeXmlDepth deep, every '&' starting a complete reference (&name; &#digits; &#xhex;),
    no document type declaration and no processing instruction inside an element. Tags must be plainly formed (name, then name="value" pairs);
    anything unusual is refused, so the count of nesting can never fall short of what the reader
    would build. The text ends at size bytes or at its first zero byte, as it does for the reader. */
bool isSafeXmlText (const char* text, size_t size);

} // namespace qel
