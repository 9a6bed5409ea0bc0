/*
 * Tests the functions that turn the update service's answer into a download address:
 * updateDownloadUrl, called with installed version 1.5.1 and a base address, plus the key scan and
 * the version reader. Each test walks a table that pairs an input with its exact expected output,
 * and prints the input on failure so the failing row can be found.
 */
#include "update/UpdateResponse.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace
{
const std::string base = "https://downloads.qelaudio.com";

// Puts the version in twice, in the folder and in the file name. For "1.5.2", this gives base +
// "/releases/v1.5.2/" + a file name ending in "-v1.5.2.pkg".
std::string builtUrl (const std::string& version)
{
    return base + "/releases/v" + version + "/QelTessivox-v" + version + ".pkg";
}

// downloadUrl goes in without quotes, so the default null stays a JSON null and string values must
// bring their own quotes.
std::string answer (const std::string& version, const std::string& downloadUrl = "null")
{
    return "{\"version\": \"" + version + "\", \"download_url\": " + downloadUrl + "}";
}

struct AnswerCase
{
    std::string answer;
    std::string expectedUrl; // empty: no update is announced
};

// What the program offers for each answer of the service, with "1.5.1" installed.
const AnswerCase answerCases[] = {
    { answer ("1.5.2"), builtUrl ("1.5.2") },
    { answer ("1.5.1"), "" },
    { answer ("1.5.0"), "" },
    { answer ("1.4.9"), "" },
    { answer ("0.9.9"), "" },
    { answer ("1.6.0"), builtUrl ("1.6.0") },
    { answer ("2.0.0"), builtUrl ("2.0.0") },
    { answer ("1.6"), "" },
    { answer ("2.0.0.7"), builtUrl ("2.0.0.7") },
    { answer ("v2.0.0"), "" },
    { answer ("1..2"), "" },
    { "{\"version\": 1.6.0 }", builtUrl ("1.6.0") },
    { "{\"download_url\": \"https://x.example/a.pkg\"}", "" },
    { "{\"version\": null, \"download_url\": \"https://x.example/a.pkg\"}", "" },
    { "<html>Service unavailable</html>", "" },
    { "", "" },
    // Numbers too large for an int count as the largest int instead of wrapping round.
    { answer ("4294967297.0.0"), builtUrl ("4294967297.0.0") },
    { answer ("2147483648.0.0"), builtUrl ("2147483648.0.0") },
    { answer ("1.5.4294967297"), builtUrl ("1.5.4294967297") },
    // The download address from the answer is used only when it is a clean https address.
    { answer ("1.5.2", "\"https://cdn.example.com/get/QelTessivox-1.5.2.pkg?src=app&v=2\""), "https://cdn.example.com/get/QelTessivox-1.5.2.pkg?src=app&v=2" },
    { answer ("1.5.2", "\"\""), builtUrl ("1.5.2") },
    { answer ("1.5.2", "\"javascript:alert(1)\""), builtUrl ("1.5.2") },
    { answer ("1.5.2", "\"http://plain.example.com/a.pkg\""), builtUrl ("1.5.2") },
    { answer ("1.5.2", "\"https://x/$(touch y)\""), builtUrl ("1.5.2") },
    { answer ("1.5.2", "\"https://x/`touch y`\""), builtUrl ("1.5.2") },
    { answer ("1.5.2", "\"file:///etc/passwd\""), builtUrl ("1.5.2") },
    { answer ("1.5.2", "\"https://x.example/a b.pkg\""), builtUrl ("1.5.2") },
    { answer ("1.5.2", "\"https://x.example/a'b\""), builtUrl ("1.5.2") },
    { answer ("1.5.2", "\"https:///no-host\""), builtUrl ("1.5.2") },
    { answer ("1.5.2", "\"https://user@/no-host\""), builtUrl ("1.5.2") },
    // A version text that is not plain digits and dots never goes into an address.
    { answer ("2.0.0$(touch /tmp/qel)"), "" },
    { answer ("2.0.0/../../evil"), "" },
    { answer ("2.0.0$(touch /tmp/qel)", "\"https://x.example/a.pkg\""), "https://x.example/a.pkg" },
};

TEST (UpdateResponse, OffersTheRightAddressForEachAnswer)
{
    for (const auto& c : answerCases)
        EXPECT_EQ (qel::updateDownloadUrl (c.answer, "1.5.1", base), c.expectedUrl) << c.answer;
}

struct ExtractCase
{
    std::string json;
    std::string key;
    std::string expected;
};

TEST (UpdateResponse, ExtractsValuesWithTheSimpleScan)
{
    // A quoted "version" used as a value does not match the key. A string value ends at the next
    // quote, with no escapes read, so x\"y gives x\. A bare value ends at a comma, whitespace, a
    // brace or the end of the text. A missing closing quote gives an empty result.
    const ExtractCase cases[] = {
        { "{\"version\":\"1.5.2\"}", "version", "1.5.2" },
        { "{ \"version\" \t:\n \" 1.5.2 \" }", "version", " 1.5.2 " },
        { "{\"name\":\"version\", \"version\":\"2.0.0\"}", "version", "2.0.0" },
        { "{\"a\":\"x\\\"y\"}", "a", "x\\" },
        { "{\"a\":\"no closing quote", "a", "" },
        { "{\"a\":\"", "a", "" },
        { "{\"a\":", "a", "" },
        { "{\"a\": null, \"b\": 1}", "a", "null" },
        { "{\"a\": 12 ,\"b\": 1}", "a", "12" },
        { "{\"a\": 12\n}", "a", "12" },
        { "{\"a\": 12", "a", "12" },
        { "{\"a\":\"\"}", "a", "" },
        { "{\"b\":\"1\"}", "a", "" },
        { "{\"a\"}", "a", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (qel::extractJsonValue (c.json, c.key), c.expected) << c.json;
}

struct VersionCase
{
    std::string text;
    bool parses;
    int major, minor, patch;
};

TEST (UpdateResponse, ReadsVersionsLenientlyAndSaturates)
{
    // Each part is read as a leading integer: an empty part or a "v" prefix gives 0, and signs and
    // trailing characters are accepted. Fewer than three parts fails, and values beyond int clamp
    // to INT_MAX or INT_MIN.
    const VersionCase cases[] = {
        { "1.5.1", true, 1, 5, 1 },
        { " \t1.5.1\r\n", true, 1, 5, 1 },
        { "1..2", true, 1, 0, 2 },
        { "v2.0.0", true, 0, 0, 0 },
        { "2.0.0.7", true, 2, 0, 0 },
        { "+3.-4. 5x", true, 3, -4, 5 },
        { "4294967297.0.0", true, INT_MAX, 0, 0 },
        { "2147483648.0.0", true, INT_MAX, 0, 0 },
        { "-99999999999.1.1", true, INT_MIN, 1, 1 },
        { "1.6", false, -7, -7, -7 },
        { "", false, -7, -7, -7 },
    };

    for (const auto& c : cases)
    {
        // The -7 markers show that a failed parse leaves all three outputs untouched, while a
        // successful one writes every field.
        int major = -7, minor = -7, patch = -7;
        EXPECT_EQ (qel::parseVersion (c.text, major, minor, patch), c.parses) << c.text;
        EXPECT_EQ (major, c.major) << c.text;
        EXPECT_EQ (minor, c.minor) << c.text;
        EXPECT_EQ (patch, c.patch) << c.text;
    }
}

} // namespace
