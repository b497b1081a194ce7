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

const std::string kTimeouts = "&connect_timeout=5&options=-c%20statement_timeout%3D10000";

TEST_F(ConnectOptions, DefaultsGiveSixKeysAndNoPassword)
{
    EXPECT_EQ(getConnectOptions(), "postgresql://?dbname=service&host=localhost&port=5432&user=postgres" + kTimeouts);
}

TEST_F(ConnectOptions, PasswordComesLastAndSettingsAreReadAnew)
{
    Configuration& c = Configuration::getInstance();
    c.password = "s3cret";
    EXPECT_EQ(getConnectOptions(),
              "postgresql://?dbname=service&host=localhost&port=5432&user=postgres" + kTimeouts + "&password=s3cret");
    c.hostname = "10.0.0.5";
    c.port = 6543;
    c.connectTimeout = 12;
    c.statementTimeout = 2147483; // the most the database takes, in milliseconds
    c.password.clear(); // no password key at all, not an empty one
    EXPECT_EQ(getConnectOptions(), "postgresql://?dbname=service&host=10.0.0.5&port=6543&user=postgres&connect_timeout=12"
                                   "&options=-c%20statement_timeout%3D2147483000");
    c.statementTimeout = 0; // no bound of the server's own: the database's setting applies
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
                  "postgresql://?dbname=" + w + "&host=" + w + "&port=5432&user=" + w + kTimeouts + "&password=" + w)
            << k.value;
    }
}

} // namespace
