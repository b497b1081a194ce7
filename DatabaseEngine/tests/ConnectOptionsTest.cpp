// The connection string: its keys and order, and the encoding that keeps a
// value from adding options of its own.
#include "PSQLConfiguration.h"

#include <gtest/gtest.h>

using com_zir::psql::Configuration;
using com_zir::psql::getConnectOptions;

namespace {

class ConnectOptions : public testing::Test {
protected:
    void SetUp() override { Configuration::getInstance() = Configuration(); }
    void TearDown() override { Configuration::getInstance() = Configuration(); }
};

TEST_F(ConnectOptions, DefaultsGiveFiveKeysAndNoPassword)
{
    EXPECT_EQ(getConnectOptions(), "postgresql://?dbname=service&host=localhost&port=5432&user=postgres&connect_timeout=5");
}

TEST_F(ConnectOptions, PasswordComesLastAndSettingsAreReadAnew)
{
    Configuration& c = Configuration::getInstance();
    c.password = "s3cret";
    EXPECT_EQ(getConnectOptions(), "postgresql://?dbname=service&host=localhost&port=5432&user=postgres&connect_timeout=5&password=s3cret");
    c.hostname = "10.0.0.5";
    c.port = 6543;
    c.connectTimeout = 12;
    c.password.clear(); // no password key at all, not an empty one
    EXPECT_EQ(getConnectOptions(), "postgresql://?dbname=service&host=10.0.0.5&port=6543&user=postgres&connect_timeout=12");
}

TEST_F(ConnectOptions, EveryValueIsPercentEncoded)
{
    struct Case {
        const char* value;
        const char* written;
    } cases[] = {
        {"a b", "a%20b"},
        {"it's", "it%27s"},
        {"back\\slash", "back%5Cslash"},
        {"x&host=evil", "x%26host%3Devil"},
        {"50%", "50%25"},
        {"tab\there", "tab%09here"},
        {"\xc3\xa9", "%C3%A9"},
        {"Plain-1.2_3~", "Plain-1.2_3~"},
    };
    for (const Case& k : cases) {
        Configuration& c = Configuration::getInstance();
        c.dbname = k.value;
        c.hostname = k.value;
        c.username = k.value;
        c.password = k.value;
        std::string w = k.written;
        EXPECT_EQ(getConnectOptions(),
                  "postgresql://?dbname=" + w + "&host=" + w + "&port=5432&user=" + w + "&connect_timeout=5&password=" + w)
            << k.value;
    }
}

} // namespace
