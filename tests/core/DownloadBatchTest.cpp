// The batch a run of tarvo-get downloads, from the queue file the last run left and the albums
// asked for.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/DownloadBatch.h"

namespace tarvo {
namespace {

// Checks how PlanBatch joins the queue an earlier run left with the albums asked for now, and
// which folder UserConfigFolder picks. Row() builds the input with defaults, and Numbers() turns a
// plan into "account/number" text, because a number alone does not identify an album. In a plan
// the running album leads, the saved rows follow, and wanted albums that are not among them come
// last, unless the run merely goes on with the same batch.
QueueRow Row(const std::string& number, const std::string& password = {},
             const std::string& account = "demo") {
    return {number, account, {}, password};
}

std::vector<std::string> Numbers(const std::vector<QueueRow>& rows) {
    std::vector<std::string> numbers;
    for (const QueueRow& r : rows)
        numbers.push_back(r.account + "/" + r.number);
    return numbers;
}

TEST(PlanBatchTest, GoesOnWithTheRestOfTheSameBatchOrPutsOtherAlbumsFirst) {
    struct Case {
        const char* what;
        SavedQueue saved;
        std::vector<QueueRow> wanted;
        std::vector<std::string> rows;
        bool goesOn;
        bool onlyUnfinished = false;  // the albums asked for are those not downloaded yet
    };
    // In the second case album 1 is wanted but absent from the file, so it counts as done and is
    // dropped. With onlyUnfinished set, as in the third case, the absent album 4 counts as new and
    // goes to the end.
    const Case cases[] = {
        {"no queue file: the albums asked for",
         {},
         {Row("1"), Row("2")},
         {"demo/1", "demo/2"},
         false},
        {"stopped in album 2 of 1, 2, 3: albums 2 and 3 alone",
         {Row("2"), {Row("2"), Row("3")}},
         {Row("1"), Row("2"), Row("3")},
         {"demo/2", "demo/3"},
         true},
        {"stopped in album 2 of the albums not downloaded yet: 2, 3, then one added since",
         {Row("2"), {Row("2"), Row("3")}},
         {Row("2"), Row("3"), Row("4")},
         {"demo/2", "demo/3", "demo/4"},
         true,
         true},
        {"the running album that is not the head goes first",
         {Row("9"), {Row("2")}},
         {Row("2"), Row("9")},
         {"demo/9", "demo/2"},
         true},
        {"albums of another batch first, then those asked for that are not among them",
         {std::nullopt, {Row("7", {}, "other"), Row("2")}},
         {Row("1"), Row("2")},
         {"other/7", "demo/2", "demo/1"},
         true},
        {"the same number of another account is another album",
         {std::nullopt, {Row("1", {}, "other")}},
         {Row("1")},
         {"other/1", "demo/1"},
         true},
    };
    for (const Case& c : cases) {
        const BatchPlan plan = PlanBatch(c.saved, c.wanted, c.onlyUnfinished);
        EXPECT_EQ(Numbers(plan.rows), c.rows) << c.what;
        EXPECT_EQ(plan.goesOn, c.goesOn) << c.what;
    }
}

TEST(PlanBatchTest, APasswordTheFileDoesNotHoldComesFromTheAlbumAskedFor) {
    // Album 1 has no saved password, so "given" fills the gap; album 2 keeps "kept" although
    // another one was handed in.
    const SavedQueue saved{std::nullopt, {Row("1"), Row("2", "kept")}};
    const BatchPlan plan = PlanBatch(saved, {Row("1", "given"), Row("2", "given")});
    ASSERT_EQ(plan.rows.size(), 2u);
    EXPECT_EQ(plan.rows[0].password, "given");
    EXPECT_EQ(plan.rows[1].password, "kept");
}

TEST(UserConfigFolderTest, FollowsXdgConfigHomeThenHome) {
    EXPECT_EQ(UserConfigFolder("/x/cfg", "/home/u"), std::filesystem::path("/x/cfg/Tarvo"));
    // A relative first path is passed over, and the folder falls back to .config under the home
    // folder.
    EXPECT_EQ(UserConfigFolder("relative", "/home/u"),
              std::filesystem::path("/home/u/.config/Tarvo"));
    EXPECT_EQ(UserConfigFolder(nullptr, "/home/u"), std::filesystem::path("/home/u/.config/Tarvo"));
    EXPECT_EQ(UserConfigFolder(nullptr, nullptr), std::filesystem::path());
}

}  // namespace
}  // namespace tarvo
