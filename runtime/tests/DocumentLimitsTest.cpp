// The nesting and size limits of parsed documents: the levels counted, what
// cannot open one, and the reasons given.
#include "VESODocumentLimits.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Even levels open an array and odd ones an object, so both kinds of bracket are counted: three
// levels give [{"k":[1]}].
std::string jsonNested(int levels, const std::string& inside = "1")
{
    std::string s;
    for (int i = 0; i < levels; i++)
        s += i % 2 == 0 ? "[" : "{\"k\":";
    s += inside;
    // Running backwards meets the same parity in reverse, so each closer matches the opener of its
    // own level.
    for (int i = levels - 1; i >= 0; i--)
        s += i % 2 == 0 ? "]" : "}";
    return s;
}

// The XML declaration in front must not count as a level, or the case of exactly 100 elements
// would be refused.
std::string xmlNested(int levels, const std::string& inside = "x")
{
    std::string s = "<?xml version=\"1.0\"?>";
    for (int i = 0; i < levels; i++)
        s += "<e>";
    s += inside;
    for (int i = 0; i < levels; i++)
        s += "</e>";
    return s;
}

TEST(DocumentLimits, NestingIsCountedUpToTheLimit)
{
    const std::string deep = "document nested deeper than 100 levels";
    // A case names its checker by json and the return code it expects by result. The size limit
    // passed is the full one, so depth alone decides.
    struct Case {
        const char* what;
        std::string text;
        bool json;
        int result;
    } cases[] = {
        {"JSON at the limit", jsonNested(100), true, 0},
        {"JSON one level more", jsonNested(101), true, -1},
        {"JSON far deeper", std::string(100000, '['), true, -1},
        {"brackets in strings", jsonNested(99, R"("[[[{\"[[[")"), true, 0},
        {"closed levels are left", jsonNested(100) + "," + jsonNested(100), true, 0},
        {"XML at the limit", xmlNested(100), false, 0},
        {"XML one level more", xmlNested(101), false, -1},
        {"self-closing, comments, CDATA, instructions",
         xmlNested(100, "<a/><b x='/>'/><!-- <c> --><![CDATA[<d>]]><?pi <e>?><!DOCTYPE f>"), false, 0},
        {"quoted > in an attribute", xmlNested(99, "<a x=\"1>\"><b/></a>"), false, 0},
        {"quoted /> does not close", xmlNested(100, "<a x=\"/>\">y</a>"), false, -1},
    };
    for (const Case& k : cases) {
        std::string reason;
        int rc = k.json ? checkVESOJSONLimits(k.text, VESO_DOCUMENT_MAX_BYTES, reason)
                        : checkVESOXMLLimits(k.text, VESO_DOCUMENT_MAX_BYTES, reason);
        EXPECT_EQ(rc, k.result) << k.what;
        // An accepted document must leave the reason empty, and both checkers must give the same
        // words for a refusal.
        EXPECT_EQ(reason, rc == 0 ? "" : deep) << k.what;
    }
}

TEST(DocumentLimits, SizeIsCheckedFirst)
{
    std::string reason;
    EXPECT_EQ(checkVESOJSONLimits(std::string(64, ' '), 64, reason), 0);
    EXPECT_EQ(checkVESOJSONLimits(std::string(65, ' '), 64, reason), -1);
    EXPECT_EQ(reason, "document of 65 bytes, more than the 64 allowed");
    // This document breaks both limits, with 200 levels and 21 + 600 + 1 + 800 = 1422 bytes.
    // Getting the size reason proves the order of the checks.
    EXPECT_EQ(checkVESOXMLLimits(xmlNested(200), 64, reason), -1);
    EXPECT_EQ(reason, "document of " + std::to_string(xmlNested(200).size()) + " bytes, more than the 64 allowed");
}

} // namespace
