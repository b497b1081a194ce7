// Model variables and groups: the conversion table, the text and JSON
// forms, registration and lookup.
#include "CSLog.h"
#include "ModelData.h"
#include "ModelDataGroup.h"

#include "JsonText.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <sstream>

using namespace com_zir::model;
using boost::property_tree::ptree;
using pelorin_test::fromJsonText;
using pelorin_test::toJsonText;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Expected result of reading one item through each numeric type. There is no float member because
// expectReads narrows asDouble to float for that read, so a row for a float item must hold the
// widened float, such as (double)0.99f, and not the double literal 0.99.
struct Reads {
    double asDouble;
    int asInt;
    unsigned int asUnsigned;
    bool asBool;
};

// The type of each out variable picks the get overload, and the getAs functions must then agree
// with it, so both ways of reading are held to one result. NaN cannot go through here, since it
// compares unequal even to itself.
void expectReads(const ModelData& item, const Reads& want, const std::string& what)
{
    float f;
    double d;
    int i;
    unsigned int u;
    bool b;
    item.get(f);
    item.get(d);
    item.get(i);
    item.get(u);
    item.get(b);
    EXPECT_EQ(d, want.asDouble) << what;
    EXPECT_EQ(f, (float)want.asDouble) << what;
    EXPECT_EQ(i, want.asInt) << what;
    EXPECT_EQ(u, want.asUnsigned) << what;
    EXPECT_EQ(b, want.asBool) << what;
    EXPECT_EQ(item.getAsDouble(), d) << what;
    EXPECT_EQ(item.getAsFloat(), f) << what;
    EXPECT_EQ(item.getAsInt(), i) << what;
    EXPECT_EQ(item.getAsUnsignedInt(), u) << what;
    EXPECT_EQ(item.getAsBoolean(), b) << what;
}

TEST(ModelData, FloatReadsTruncateAndSaturate)
{
    // Reads as int drop the fraction and clamp to the type's range: 3e9 is above INT_MAX and
    // clamps there, but fits an unsigned int and reads as 3000000000. Negative values read as 0u.
    // The bool follows the truncated number, so 0.99 becomes 0 and reads false.
    struct {
        float v;
        Reads want;
    } cases[] = {
        {-3.7f, {(double)-3.7f, -3, 0u, true}},
        {0.5f, {0.5, 0, 0u, false}},
        {0.99f, {(double)0.99f, 0, 0u, false}},
        {2.9f, {(double)2.9f, 2, 2u, true}},
        {1e10f, {(double)1e10f, INT_MAX, UINT_MAX, true}},
        {-1e10f, {(double)-1e10f, INT_MIN, 0u, true}},
        {3e9f, {(double)3e9f, INT_MAX, 3000000000u, true}},
        {INFINITY, {INFINITY, INT_MAX, UINT_MAX, true}},
    };
    for (auto& c : cases) {
        ModelDataType<float> item(nullptr, "X", c.v);
        expectReads(item, c.want, std::to_string(c.v));
    }
    // NaN has no integer counterpart and reads as 0 and false, while the double read keeps it.
    ModelDataType<float> nan(nullptr, "X", NAN);
    EXPECT_EQ(nan.getAsInt(), 0);
    EXPECT_EQ(nan.getAsUnsignedInt(), 0u);
    EXPECT_FALSE(nan.getAsBoolean());
    EXPECT_TRUE(std::isnan(nan.getAsDouble()));
}

TEST(ModelData, IntAndBoolReads)
{
    // Unlike a negative float, which reads as 0u, a negative int wraps to its unsigned bit
    // pattern, so -1 reads as 0xFFFFFFFF.
    ModelDataType<int> minus(nullptr, "I", -1);
    expectReads(minus, {-1.0, -1, 0xFFFFFFFFu, true}, "int -1");
    ModelDataType<int> zero(nullptr, "I", 0);
    expectReads(zero, {0.0, 0, 0u, false}, "int 0");
    ModelDataType<bool> yes(nullptr, "B", true);
    expectReads(yes, {1.0, 1, 1u, true}, "bool true");
    ModelDataType<bool> no(nullptr, "B", false);
    expectReads(no, {0.0, 0, 0u, false}, "bool false");
}

TEST(ModelData, SetsConvertToTheItemsType)
{
    ModelDataType<bool> b(nullptr, "B");
    // Setting a bool applies the same truncation as reading one: -1.5 becomes -1 and is true, 0.99
    // becomes 0 and is false. Each row runs as double and as float, and both must agree.
    struct {
        double v;
        bool want;
    } boolCases[] = {{0.99, false}, {-1.5, true}, {0.7, false}, {1.0, true}, {NAN, false}, {1e20, true}};
    for (auto& c : boolCases) {
        b.set(c.v);
        EXPECT_EQ(b.value, c.want) << "double " << c.v;
        b.set((float)c.v);
        EXPECT_EQ(b.value, c.want) << "float " << c.v;
    }
    b.set(0u);
    EXPECT_FALSE(b.value);
    b.set(-7);
    EXPECT_TRUE(b.value);

    ModelDataType<int> i(nullptr, "I");
    struct {
        double v;
        int want;
    } intCases[] = {{2.9, 2}, {-2.9, -2}, {NAN, 0}, {1e20, INT_MAX}, {-1e20, INT_MIN}};
    for (auto& c : intCases) {
        i.set(c.v);
        EXPECT_EQ(i.value, c.want) << c.v;
    }
    // An unsigned value keeps its bits, giving -1, whereas the double 1e20 above is clamped to
    // INT_MAX.
    i.set(0xFFFFFFFFu);
    EXPECT_EQ(i.value, -1);
    i.set(true);
    EXPECT_EQ(i.value, 1);

    ModelDataType<float> f(nullptr, "F");
    // A float has 24 significant bits, so 4294967295, which needs 32, rounds up to 4294967296.
    f.set(4294967295u);
    EXPECT_EQ(f.value, 4294967296.0f);
    f.set(-5);
    EXPECT_EQ(f.value, -5.0f);
    f.set(true);
    EXPECT_EQ(f.value, 1.0f);
    f.set(0.1);
    EXPECT_EQ(f.value, 0.1f);
}

TEST(ModelData, AssignmentConvertsFromTheOtherItem)
{
    ModelDataType<float> f(nullptr, "F", 2.9f);
    ModelDataType<int> i(nullptr, "I", 7);
    ModelDataType<bool> b(nullptr, "B", false);
    // Assigning through the base reference must still convert to the int item's own type: 2.9 is
    // stored as 2.
    ModelData& target = i;
    target = f;
    EXPECT_EQ(i.value, 2);
    b = f; // a float of 2.9 truncates to 2, which is true
    EXPECT_TRUE(b.value);
    ModelDataType<float> g(nullptr, "G", 1.0f);
    // The int item holds 2 by now, so that is what arrives. Assignment carries the value only; the
    // target keeps its own id.
    g = i;
    EXPECT_EQ(g.value, 2.0f);
    EXPECT_STREQ(g.getId(), "G");
}

TEST(ModelData, TextForms)
{
    ModelDataType<float> f(nullptr, "F", NAN);
    std::ostringstream s;
    s << f;
    EXPECT_EQ(s.str(), "nan");

    f.set(std::string("nan"));
    EXPECT_TRUE(std::isnan(f.value));
    // Text that does not start with a number gives 0 instead of leaving the earlier value in
    // place.
    f.set(std::string("abc"));
    EXPECT_EQ(f.value, 0.0f);
    f.set(std::string("72.25"));
    EXPECT_EQ(f.value, 72.25f);
    f.set(std::string("-nan")); // only the exact text "nan" is NaN; strtod reads this one
    EXPECT_TRUE(std::isnan(f.value));

    f.value = 0.1f;
    EXPECT_EQ(f.getAsString(), "0.1"); // six significant digits of the widened value
    std::string out;
    f.get(out);
    EXPECT_EQ(out, "0.1");
    std::ostringstream p;
    // serialize follows the precision of the stream it is given. With 17 digits the widened 0.1f
    // shows its real value, which getAsString rounds away.
    p.precision(17);
    f.serialize(p);
    EXPECT_EQ(p.str(), "0.10000000149011612");

    ModelDataType<int> i(nullptr, "I", -5);
    EXPECT_EQ(i.getAsString(), "-5");
    // Parsing takes the leading digits and ignores the rest, and a number beyond the int range is
    // clamped.
    i.set(std::string("12abc"));
    EXPECT_EQ(i.value, 12);
    i.set(std::string("99999999999"));
    EXPECT_EQ(i.value, INT_MAX);
    i.set(std::string("x"));
    EXPECT_EQ(i.value, 0);

    ModelDataType<bool> b(nullptr, "B", true);
    EXPECT_EQ(b.getAsString(), "1");
    b.set(std::string("0"));
    EXPECT_FALSE(b.value);
    b.set(std::string("2"));
    EXPECT_TRUE(b.value);

    // The member stream operators carry the plain value, without the NaN rule.
    std::istringstream in("42");
    // The item is the left operand here, so this reads from the stream into the item, and the line
    // with << writes the item out.
    i >> in;
    EXPECT_EQ(i.value, 42);
    std::ostringstream o;
    i << o;
    EXPECT_EQ(o.str(), "42");
}

// Each item registers with the group through this as the members are constructed, so declaration
// order is registration order. That order differs from the sorted order, and PACING is a prefix of
// PACINGRATE, so mistakes in ordering or in matching whole ids show up.
class Vitals : public ModelDataGroup {
public:
    ModelDataType<float> pacingRate{this, "PACINGRATE", 70.0f};
    ModelDataType<float> hr{this, "HR", 72.0f};
    ModelDataType<bool> pacing{this, "PACING", true};
    ModelDataType<int> rhythm{this, "RHYTHM", 3};
    ModelDataType<float> tenth{this, "TENTH", 0.1f};
    ModelDataType<float> unset{this, "UNSET", NAN};
};

TEST(ModelDataGroup, RegistrationLookupAndOrder)
{
    Vitals g;
    EXPECT_EQ(g.find("HR"), &g.hr);
    EXPECT_EQ(g.find("hr"), nullptr);
    EXPECT_EQ(g.find("H"), nullptr);
    EXPECT_EQ(g.find(nullptr), nullptr);

    std::vector<ModelData*> items;
    g.getModelData(items);
    // A fatal check, because the indexing below needs all six items.
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0], &g.hr); // ids in strcmp order, not registration order
    EXPECT_EQ(items[1], &g.pacing);
    EXPECT_EQ(items[2], &g.pacingRate);
    EXPECT_EQ(items[5], &g.unset);

    CaptureStderr();
    // The second HR is refused with an error and the first stays registered. The twin holds 1, so
    // the 72 in the JSON shows which item is written.
    ModelDataType<float> twin(&g, "HR", 1.0f);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("ERROR"), std::string::npos);
    EXPECT_NE(err.find("Model Data ID already registered: HR"), std::string::npos);
    EXPECT_EQ(g.find("HR"), &g.hr);
    ptree json;
    g.serializeJSON(json);
    EXPECT_EQ(json.get<std::string>("HR"), "72");
    EXPECT_EQ(json.size(), 6u);

    // Clearing drops the registrations only; the items are members of the group object and keep
    // their values.
    g.clear();
    EXPECT_EQ(g.find("HR"), nullptr);
    EXPECT_EQ(g.hr.value, 72.0f);
}

TEST(ModelDataGroup, RegisterDataOnTheItem)
{
    ModelDataGroup g;
    ModelDataType<float> named(nullptr, "A");
    // An item that already has an id refuses a new one and is not added to the group.
    EXPECT_FALSE(named.registerData(&g, "B"));
    EXPECT_STREQ(named.getId(), "A");
    EXPECT_EQ(g.find("A"), nullptr);

    ModelDataType<float> loose;
    EXPECT_EQ(loose.getId(), nullptr);
    g.registerData(&loose); // an item without id is ignored
    // Registering without a group fails but still stores the id, which is why the next attempt
    // with a real group fails too.
    EXPECT_FALSE(loose.registerData(nullptr, "C"));
    EXPECT_STREQ(loose.getId(), "C");
    EXPECT_FALSE(loose.registerData(&g, "D"));

    ModelDataType<int> late;
    EXPECT_TRUE(late.registerData(&g, "E"));
    EXPECT_EQ(g.find("E"), &late);
}

TEST(ModelDataGroup, JsonRoundTripIsExact)
{
    // Values that lose bits if too few digits are written, along with the largest float and the
    // smallest subnormal one.
    const float floats[] = {0.1f, 1.0f / 3.0f, 1e-30f, -123456.789f, std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(), 72.0f};
    Vitals a;
    a.rhythm.value = -17;
    a.pacing.value = true;
    ptree json;
    for (float v : floats) {
        a.hr.value = v;
        json.clear();
        a.serializeJSON(json);
        std::string text = toJsonText(json);

        // These start values differ from what a holds, so a key that the load skipped would be
        // noticed.
        Vitals b;
        b.hr.value = 0.0f;
        b.unset.value = 5.0f;
        b.rhythm.value = 0;
        b.pacing.value = false;
        ASSERT_TRUE(b.unserializeJSON(fromJsonText(text), 1));
        EXPECT_EQ(b.hr.value, v) << text;
        EXPECT_TRUE(std::isnan(b.unset.value)) << text;
        EXPECT_EQ(b.rhythm.value, -17);
        EXPECT_TRUE(b.pacing.value);
        EXPECT_EQ(b.tenth.value, 0.1f);
    }
    // Registration order, every value a string.
    a.hr.value = 72.0f;
    json.clear();
    a.serializeJSON(json);
    // JSON follows registration order, with PACINGRATE first, while getModelData sorts by id.
    // Floats carry 17 digits so that they load back exactly.
    EXPECT_EQ(toJsonText(json), "{\"PACINGRATE\":\"70\",\"HR\":\"72\",\"PACING\":\"1\",\"RHYTHM\":\"-17\","
                                "\"TENTH\":\"0.10000000149011612\",\"UNSET\":\"nan\"}\n");
}

TEST(ModelDataGroup, JsonLoadSkipsUnknownKeysAndStopsAtArrays)
{
    // The load reports unknown keys and loaded values as trace output, so the filter is opened
    // before the load and set to 0 after it.
    com_zir::CSLog::setTraceFilter(0x80 | 0x200);
    Vitals g;
    CaptureStdout();
    EXPECT_TRUE(g.unserializeJSON(fromJsonText("{\"HR\":\"80\",\"NOPE\":\"1\",\"RHYTHM\":\"4\"}"), 1));
    std::string out = GetCapturedStdout();
    com_zir::CSLog::setTraceFilter(0);
    EXPECT_EQ(g.hr.value, 80.0f);
    EXPECT_EQ(g.rhythm.value, 4);
    EXPECT_NE(out.find("Unable to find the parameter 'NOPE' in the model data group"), std::string::npos);
    EXPECT_NE(out.find(" Loaded: HR : 80"), std::string::npos);

    ptree mixed;
    mixed.put("HR", "90");
    // A property tree marks array elements with an empty key. The tree is built by hand because
    // JSON text cannot mix named and unnamed entries in one object.
    mixed.push_back(ptree::value_type("", ptree("1")));
    mixed.put("RHYTHM", "9");
    CaptureStderr();
    EXPECT_FALSE(g.unserializeJSON(mixed, 1));
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("Missing parameter name"), std::string::npos);
    EXPECT_EQ(g.hr.value, 90.0f); // loaded before the array element
    EXPECT_EQ(g.rhythm.value, 4);

    CaptureStderr();
    // In a pure array the first entry already has no name, so nothing is loaded.
    EXPECT_FALSE(g.unserializeJSON(fromJsonText("[\"1\",\"2\"]"), 1));
    // Ends the capture and discards the expected error text.
    GetCapturedStderr();
}

} // namespace
