// Which site section an address belongs to, from the sections' own address templates.

#include "plugin/SectionAddress.h"

#include "base/TextDecoding.h"
#include "plugin/Plugin.h"
#include "plugin/ProfileFile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvo {
namespace {

const char* const kSections =
    "[MAIN]\r\nTYPE=alpha\r\n"
    "[alpha]\r\nUrl=http://a.example/%id%\r\nUrl_sub=http://a.example/%id%/album/%book%\r\n"
    "[beta]\r\nUrl=http://b.example/%id%\r\nUrl_sub=http://b.example/show?u=%id%&b=%book%\r\n"
    "[gamma]\r\nUrl=http://c.example/%id%\r\nUrl_sub=http://c.example/%book%\r\n"
    // A template of placeholders alone takes no address.
    "[loose]\r\nUrl=%id%\r\nUrl_sub=%id%/%book%\r\n"
    // The same site as alpha, known by its list address only.
    "[delta]\r\nUrl=http://a.example/%id%\r\n"
    // Picture pages only; the page number and a blank written as %spc%.
    "[eps]\r\nUrl_imgDl_page_0=http://e.example/p/%id%/%book%/index.html\r\n"
    "Url_imgDl_page_N=http://e.example/p/%id%/%book%/?n=@page@&s=%spc%x\r\n";

std::vector<std::string> Names(const ProfileFile& ini) {
    return TPlugin("plugin.ini").ListSections(ini);
}

TEST(SectionAddress, TheSectionWhoseTemplatesRecogniseTheAddress) {
    const ProfileFile ini = ProfileFile::Parse(kSections);
    struct Case {
        const char* address;
        const char* preferred;
        std::optional<AddressSection> found;
    };
    const Case cases[] = {
        {"http://b.example/show?u=abc&b=42", "alpha",
         AddressSection{"beta", "Url_sub", "abc", "42"}},
        // An album address beats another section's list address of the same site.
        {"http://a.example/abc/album/7", "delta", AddressSection{"alpha", "Url_sub", "abc", "7"}},
        // List addresses: the active section first, then file order.
        {"http://a.example/abc", "beta", AddressSection{"alpha", "Url", "abc", ""}},
        {"http://a.example/abc", "delta", AddressSection{"delta", "Url", "abc", ""}},
        {"http://c.example/55", "alpha", AddressSection{"gamma", "Url_sub", "", "55"}},
        {"http://e.example/p/u1/9/index.html", "alpha",
         AddressSection{"eps", "Url_imgDl_page_0", "u1", "9"}},
        {"http://e.example/p/u1/9/?n=3&s= x", "alpha",
         AddressSection{"eps", "Url_imgDl_page_N", "u1", "9"}},
        {"http://e.example/p/u1/", "alpha", std::nullopt},
        {"http://nowhere.example/abc/album/7", "alpha", std::nullopt},
        {"abc/7", "alpha", std::nullopt},
        {"", "alpha", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const std::optional<AddressSection> found =
            FindAddressSection(ini, Names(ini), c.address, c.preferred);
        ASSERT_EQ(found.has_value(), c.found.has_value());
        if (!found)
            continue;
        EXPECT_EQ(found->section, c.found->section);
        EXPECT_EQ(found->key, c.found->key);
        EXPECT_EQ(found->account, c.found->account);
        EXPECT_EQ(found->album, c.found->album);
    }
}

TEST(SectionAddress, TemplatePatternsEscapeTheAddressAndCaptureItsParts) {
    struct Case {
        std::string address;
        std::string pattern;
        std::vector<std::string> groups;
    };
    const Case cases[] = {
        {"http://h/%book%/x?u=%id%&p=@page@",
         "^http://h/(\\w+)/x\\?u=([^/?&#]+)&p=[0-9]+",
         {"%book%", "%id%"}},
        {"http://h/a+b(c)[d]$", "^http://h/a\\+b\\(c\\)\\[d\\]\\$", {}},
        {"http://h/list/%page%?k=%pwd%", "^http://h/list/[0-9]+\\?k=[^&]*", {}},
        // The second byte of a Big5 character is never escaped, even when it is '\' or '|'.
        {"http://h/" + Big5("許功") + "/%id%",
         "^http://h/" + Big5("許功") + "/([^/?&#]+)",
         {"%id%"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::vector<std::string> groups;
        EXPECT_EQ(AddressTemplatePattern(c.address, groups), c.pattern);
        EXPECT_EQ(groups, c.groups);
    }
}

}  // namespace
}  // namespace tarvo
