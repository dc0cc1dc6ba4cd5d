#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "plugin/Plugin.h"
#include "support/LocalSection.h"
#include "support/RecordingReporter.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "web/RequestSetup.h"

namespace tarvo::test {

// A site section on a local server: Load writes a plugin.ini whose only section, "site", holds
// the keys ("@site@" in a value stands for the server) and loads it; the readers' context
// reports to `reporter` and uses `proxy`.
class LocalSiteTest : public ::testing::Test {
  protected:
    // keepAliveMax: the requests one connection of the server answers.
    explicit LocalSiteTest(std::size_t keepAliveMax = CPPHTTPLIB_KEEPALIVE_MAX_COUNT)
        : server(keepAliveMax) {}

    void Load(const std::map<std::string, std::string>& keys) {
        registry =
            std::make_unique<TPlugin>(WriteSection(dir.path(), "site", keys, server.Url("")));
        registry->LoadSection("ini");
        context.reporter = &reporter;
        context.proxy = &proxy;
    }

    TempDir dir;
    TestServer server;
    RecordingReporter reporter;
    CurrentProxy proxy;
    WebContext context;
    std::unique_ptr<TPlugin> registry;
};

}  // namespace tarvo::test
