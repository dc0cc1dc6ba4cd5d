#pragma once

#include "plugin/Placeholders.h"
#include "support/GuiFixture.h"
#include "tools/demo-site/DemoSite.h"

namespace tarvo::test {

// A window test against the demo album site in-process: the program folder gets the shipped
// plugin.ini with the demo sections pointed at this site's port.
class DemoGuiTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_TRUE(site.Start(0));
        WriteFile(program() / "plugin.ini",
                  demo::DemoPluginIni(std::filesystem::path(TARVO_SOURCE_DIR) / "plugin.ini",
                                      site.BaseUrl()));
    }

    demo::DemoSite site;
};

}  // namespace tarvo::test
