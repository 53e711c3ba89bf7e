// The short form of the maker's web address: its host name, as the link label
// and the version block show it, or an error saying what is wrong.
#include <gtest/gtest.h>

#include "tools/description/web_address.h"

namespace {

TEST(WebAddress, ShortFormIsTheHostName) {
    // The cases fix the order of the cuts. The host part ends at the first '/', '?' or '#', so
    // "#a@b" holds no user. The user goes next, up to the last '@', as "a@b@" shows, and then the
    // port, or the colon in "user:pw" would pass for one. Letter case is kept.
    const struct {
        const char* address;
        const char* host;
    } cases[] = {
        {"http://cy.example.com", "cy.example.com"},
        {"https://cy.example.com/", "cy.example.com"},
        {"http://cy.example.com:8080/picx/index.html?a=1#top", "cy.example.com"},
        {"http://cy.example.com?q=a/b", "cy.example.com"},
        {"http://cy.example.com#a@b", "cy.example.com"},
        // User and password are dropped; an '@' in the path is no user's.
        {"http://user:pw@cy.example.com", "cy.example.com"},
        {"http://user@cy.example.com:80/", "cy.example.com"},
        {"http://a@b@cy.example.com", "cy.example.com"},
        {"http://cy.example.com/mail@other.example", "cy.example.com"},
        {"http://CY-1.Example.com", "CY-1.Example.com"},
    };
    for (const auto& c : cases) {
        const picx::Result<std::string> host = picx::web_address_host(c.address);
        // Ends the test at the first refused address, so value() is not called on an error.
        ASSERT_TRUE(host.ok()) << c.address << ": " << host.error();
        EXPECT_EQ(host.value(), c.host) << c.address;
    }
}

TEST(WebAddress, RefusesWhatNamesNoPlainHost) {
    const struct {
        const char* address;
        const char* message;
    } cases[] = {
        {"cy.example.com/picx", "does not start with http:// or https://"},
        {"ftp://cy.example.com", "does not start with http:// or https://"},
        {"", "does not start with http:// or https://"},
        {"http://", "names no host"},
        {"http:///picx", "names no host"},
        {"http://user:pw@", "names no host"},
        {"http://user:pw@/picx", "names no host"},
        {"http://:8080", "names no host"},
        {"http://cy example.com", "not plain ASCII"},
        {"http://\xe6\xbe\x84.example.com", "not plain ASCII"},
        {"http://[::1]/", "not plain ASCII"},
    };
    for (const auto& c : cases) {
        const picx::Result<std::string> host = picx::web_address_host(c.address);
        ASSERT_FALSE(host.ok()) << c.address << " gave " << host.value();
        // Looks for a fragment, so the error may carry more text around it.
        EXPECT_NE(host.error().find(c.message), std::string::npos) << c.address << ": " << host.error();
    }
}

}  // namespace
