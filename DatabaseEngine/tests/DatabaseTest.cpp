// Rows for the database tests are made with the tests' own session, with
// bound values like the code under test.
#include "DatabaseTest.h"

#include "CaptureLog.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

using com_zir::psql::Configuration;

namespace {

// Splits an optional into the value and indicator that soci::use takes as a pair. Under i_null
// soci stores NULL and ignores the text, so std::nullopt and an empty string give two different
// rows.
void bindOptional(const std::optional<std::string>& v, std::string& value, soci::indicator& ind)
{
    value = v.value_or("");
    ind = v ? soci::i_ok : soci::i_null;
}

} // namespace

void DatabaseTest::SetUp()
{
    // A failed assertion returns from this function alone. A derived SetUp that called it goes on,
    // while gtest skips the test body and still runs TearDown.
    std::string error;
    ASSERT_TRUE(loadTestCluster(cluster, error)) << error;
    Configuration& c = Configuration::getInstance();
    c.hostname = cluster.host;
    c.port = cluster.port;
    c.dbname = cluster.dbname;
    c.username = cluster.user;
    c.password = cluster.password;
    // A loaded test machine (an emulated one, say) can take longer than the
    // product's five seconds to accept a connection.
    c.connectTimeout = 30;
}

void DatabaseTest::TearDown()
{
    // getInstance() refers to one object shared by the whole process, so the cluster's address
    // must not stay behind for a test that expects the defaults.
    Configuration::getInstance() = Configuration();
}

int DatabaseTest::insertScenario(std::optional<std::string> name, std::optional<std::string> schema,
                                 std::optional<std::string> modelData)
{
    // The options are built from the current configuration, so a test that has changed the port
    // must put it back before it inserts a row.
    soci::session sql(*soci::factory_postgresql(), com_zir::psql::getConnectOptions());
    std::string n, s, m;
    soci::indicator ni, si, mi;
    bindOptional(name, n, ni);
    bindOptional(schema, s, si);
    bindOptional(modelData, m, mi);
    int id = 0;
    // Outside a transaction the insert commits at once, which the code under test needs in order
    // to see the row from its own session.
    sql << "insert into sce (patient_name, schema_mode, model_data) values (:n, :s, :m) returning id",
        soci::use(n, ni), soci::use(s, si), soci::use(m, mi), soci::into(id);
    return id;
}

int DatabaseTest::insertSnapshot(std::optional<std::string> modelData)
{
    soci::session sql(*soci::factory_postgresql(), com_zir::psql::getConnectOptions());
    std::string m;
    soci::indicator mi;
    bindOptional(modelData, m, mi);
    int id = 0;
    sql << "insert into simulation_snapshot (model_data) values (:m) returning id", soci::use(m, mi),
        soci::into(id);
    return id;
}

std::string DatabaseTest::putDrugConfig(int n, std::optional<std::string> document)
{
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    // Gives, for example, "DrugConfig.DocumentsAreCheckedDrugByDrug.3" for n = 3.
    std::string schema = std::string(t->test_suite_name()) + "." + t->name() + "." + std::to_string(n);
    soci::session sql(*soci::factory_postgresql(), com_zir::psql::getConnectOptions());
    std::string d;
    soci::indicator di;
    bindOptional(document, d, di);
    // The schema name is the same on every run, so a row left by an earlier run is overwritten
    // instead of failing the insert.
    sql << "insert into system_drug_config (schema_mode, drug_config) values (:s, :d) "
           "on conflict (schema_mode) do update set drug_config = excluded.drug_config",
        soci::use(schema), soci::use(d, di);
    return schema;
}

void DatabaseTest::logged(const std::function<void()>& f)
{
    // Each call replaces out and err, so a test checks them before it calls logged again.
    CapturedLog log = captureLog(f);
    out = log.out;
    err = log.err;
}
