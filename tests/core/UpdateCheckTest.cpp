/*
 * Checks the update check from the version text to the saved archive. A fetched text is cut at its
 * first zero byte, turned into a number and compared with the program's own version; the same text
 * also makes the archive's file name and address. Texts that do not convert raise an error in the
 * comparison but give an empty result for name and address. Files and requests use a temporary
 * folder and a local server.
 */
#include "extras/UpdateCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/FileIO.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "web/RequestSetup.h"

namespace tarvo {
namespace {

constexpr const char* kOwnVersion = "0.8.5.e";

TEST(UpdateVersionNumber, TableOfVersionTexts) {
    struct Case {
        const char* text;
        int number;
    };
    // The dots are dropped and a result of three characters gets a 0 appended: "0.8.5" becomes
    // 0850, which is 850. A final letter a to f counts 1 to 6, so "0.8.5.e" is 855. "0.9" leaves
    // two characters and stays 9.
    const Case cases[] = {
        {"0.8.5.e", 855}, {"0.8.5", 850},   {"0.8.6", 860},   {"0.9", 9},
        {"1.0.0", 1000},  {"0.8.5.a", 851}, {"0.8.5.f", 856}, {"12345", 12345},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionNumber(c.text), c.number) << c.text;
}

TEST(UpdateVersionNumber, TextsThatGiveNoNumberAreConversionErrors) {
    for (const char* text : {"0.8.6\r\n", "0.8.6\n", " 0.8.6", "0.8.6 ", "", ".", "0.8.5.E",
                             "0.8.5.g", "0x86", "99999999999"}) {
        EXPECT_THROW(VersionNumber(text), ConversionError) << text;
    }
}

TEST(UpdateVersionNumber, AnswersAgainstTheProgramVersion) {
    EXPECT_EQ(CompareVersions("0.8.5.e", kOwnVersion), UpdateAnswer::Same);
    EXPECT_EQ(CompareVersions("0.8.5", kOwnVersion), UpdateAnswer::Older);
    EXPECT_EQ(CompareVersions("0.8.6", kOwnVersion), UpdateAnswer::Newer);
    // Only three-character results are padded: "09" is 9, older than 855.
    EXPECT_EQ(CompareVersions("0.9", kOwnVersion), UpdateAnswer::Older);
    EXPECT_THROW(CompareVersions("0.8.6\r\n", kOwnVersion), ConversionError);
}

TEST(UpdateVersionText, TakenUpToTheFirstZeroByte) {
    EXPECT_EQ(VersionTextOf("0.8.6"), "0.8.6");
    // The explicit length keeps the zero byte and the text after it; without it the string would
    // already end at "0.8.6".
    EXPECT_EQ(VersionTextOf(std::string("0.8.6\0junk", 10)), "0.8.6");
    EXPECT_EQ(VersionTextOf(""), "");
}

TEST(UpdateArchiveName, MadeOnlyFromAcceptedSafeVersionTexts) {
    EXPECT_EQ(ArchiveFileName("0.8.6"), "Tarvo.0.8.6.rar");
    EXPECT_EQ(ArchiveFileName("0.8.5.e"), "Tarvo.0.8.5.e.rar");
    // "0..8.6" would be all digits without its dots, so converting to a number is not enough to be
    // accepted as a name.
    for (const char* text :
         {"../0.8.6", "0..8.6", "0.8/6", "0.8\\6", "0.8.6\n", "0.8.6\t", "0.8.6 x", "", "evil"}) {
        EXPECT_FALSE(ArchiveFileName(text).has_value()) << text;
    }
    EXPECT_FALSE(ArchiveFileName(std::string("0.8\x01"
                                             "6",
                                             4))
                     .has_value());
}

TEST(UpdateArchiveName, AddressIsTheFolderAddressAndTheName) {
    UpdateAddresses addresses;
    addresses.archiveFolder = "http://127.0.0.1:1/files/";
    EXPECT_EQ(ArchiveAddress(addresses, "0.8.6"), "http://127.0.0.1:1/files/Tarvo.0.8.6.rar");
    EXPECT_FALSE(ArchiveAddress(addresses, "../0.8.6").has_value());
    addresses.archiveFolder.clear();
    EXPECT_FALSE(ArchiveAddress(addresses, "0.8.6").has_value());
}

// 199 of 200 is 99.5 percent and gives 99. With no expected count the third argument, the position
// so far, is returned unchanged.
TEST(UpdateProgress, PercentOfTheExpectedCount) {
    EXPECT_EQ(ProgressPercent(0, 200, 0), 0);
    EXPECT_EQ(ProgressPercent(199, 200, 0), 99);
    EXPECT_EQ(ProgressPercent(200, 200, 0), 100);
    EXPECT_EQ(ProgressPercent(500, 0, 42), 42);
}

TEST(UpdateArchiveSave, WrittenIntoTheFolderAndReplacingAnOldFile) {
    test::TempDir dir;
    WriteFileAtomic(dir / "Tarvo.0.8.6.rar", "old");
    const auto file = SaveArchive(dir.path(), "0.8.6", std::string("Rar!\0new", 8));
    EXPECT_EQ(file, dir / "Tarvo.0.8.6.rar");
    EXPECT_EQ(ReadFileBytes(file), std::string("Rar!\0new", 8));
    EXPECT_THROW(SaveArchive(dir.path(), "../0.8.6", "x"), std::invalid_argument);
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "Tarvo.0.8.6.rar"));
}

TEST(UpdateArchiveSave, AFolderInTheWayIsAFileErrorAndLeavesNothingBehind) {
    test::TempDir dir;
    // A folder with the archive's name cannot be replaced by a file, which forces the failure. The
    // listing below then shows that no partly written file is left beside it.
    std::filesystem::create_directories(dir / "Tarvo.0.8.7.rar");
    EXPECT_THROW(SaveArchive(dir.path(), "0.8.7", "Rar!"), FileError);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Tarvo.0.8.7.rar"});
}

TEST(UpdateFetch, ReadsIntoMemoryDirectlyEvenWithAProxySet) {
    test::TestServer server;
    server.Set("/ver.txt", "0.8.6");
    CurrentProxy proxy;
    // Nothing listens on this port, so a request sent through the proxy would fail; the text
    // arriving proves a direct connection.
    proxy.Set({"127.0.0.1", test::ClosedPort()});
    WebContext context;
    context.proxy = &proxy;
    std::int64_t expected = -1;
    std::int64_t received = 0;
    TransferEvents events;
    events.begin = [&](std::int64_t n) { expected = n; };
    events.progress = [&](std::int64_t n) { received = n; };
    EXPECT_EQ(FetchUpdateFile(server.Url("/ver.txt"), context, events), "0.8.6");
    EXPECT_EQ(expected, 5);
    EXPECT_EQ(received, 5);
    EXPECT_THROW(FetchUpdateFile(server.Url("/missing"), context), HttpError);
}

}  // namespace
}  // namespace tarvo
