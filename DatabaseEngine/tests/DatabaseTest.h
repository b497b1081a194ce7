// Fixture of the tests that run against the test cluster: points the
// database configuration at it, makes rows of the test's own (ids and
// schema names that no other test uses, so the tests may run in parallel),
// and keeps what a call logged.
#pragma once

#include "PSQLConfiguration.h"
#include "TestCluster.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

class DatabaseTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Inserts a row; an empty optional stores NULL. Returns the new id.
    int insertScenario(std::optional<std::string> name, std::optional<std::string> schema,
                       std::optional<std::string> modelData);
    int insertSnapshot(std::optional<std::string> modelData);
    // A drug configuration under a schema name unique to this test and n.
    std::string putDrugConfig(int n, std::optional<std::string> document);

    // Runs f, keeping its standard output and standard error in out and err.
    void logged(const std::function<void()>& f);
    bool outHas(const std::string& part) const { return out.find(part) != std::string::npos; }
    bool errHas(const std::string& part) const { return err.find(part) != std::string::npos; }

    TestCluster cluster;
    std::string out, err;
};
