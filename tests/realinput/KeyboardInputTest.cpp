// Keys pressed on a real X display from outside the process, into the focused account box.

#include <QApplication>
#include <QLineEdit>
#include <QTreeView>

#include "support/GuiFixture.h"
#include "support/ListRows.h"
#include "support/RealInput.h"
#include "tools/demo-site/DemoSite.h"

using tarvo::demo::DemoSite;
using tarvo::test::Click;
using tarvo::test::Shown;
using tarvo::test::WaitUntil;

namespace {

class KeyboardInputTest : public tarvo::test::GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_TRUE(site.Start(0));
        tarvo::test::WriteFile(
            program() / "plugin.ini",
            tarvo::demo::DemoPluginIni(std::filesystem::path(TARVO_SOURCE_DIR) / "plugin.ini",
                                       site.BaseUrl()));
    }

    DemoSite site;
};

}  // namespace

// Enter, and the read command's key, typed into the account box read the account's list.
TEST_F(KeyboardInputTest, KeysInTheAccountBoxReadTheDemoAccountsList) {
    const char* keys[] = {"Return", "ctrl+l"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        TTarvoForm& f = Open();
        ASSERT_TRUE(Shown(&f));
        auto* account = f.findChild<QLineEdit*>(QStringLiteral("Edit1"));
        auto* list = f.findChild<QTreeView*>(QStringLiteral("ListView1"));
        account->setText(QStringLiteral("demo"));
        // The pointer comes from elsewhere: a move onto the point where it already is would wait
        // for a motion that never comes.
        ASSERT_TRUE(tarvo::test::MoveTo(tarvo::test::OnScreen(list, list->rect().center())));
        ASSERT_TRUE(Click(account));
        ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == account; }));
        ASSERT_EQ(tarvo::test::RowCount(list), 0);
        ASSERT_EQ(tarvo::test::RunTool({"xdotool", "key", "--clearmodifiers", key}), 0);
        EXPECT_TRUE(WaitUntil([&] {
            return tarvo::test::RowCount(list) == static_cast<int>(DemoSite::Albums("demo").size());
        }));
        EXPECT_EQ(account->text(), QStringLiteral("demo"));
        form.reset();
    }
}
