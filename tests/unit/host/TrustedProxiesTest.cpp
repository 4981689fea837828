// Which client a request names when it comes through a front, and when it does not.
#include <gtest/gtest.h>

#include "host/TrustedProxies.h"

namespace {

using namespace virnhost;
using boost::asio::ip::make_address;

TrustedProxies Fronts(std::initializer_list<const char*> ranges) {
    TrustedProxies fronts;
    for (const char* range : ranges) EXPECT_TRUE(fronts.Add(range)) << range;
    return fronts;
}

TEST(TrustedProxies, RangesMatchByPrefix) {
    const TrustedProxies fronts = Fronts({"127.0.0.1", "10.0.0.0/8", "192.168.1.128/25", "fd00::/8", "::1"});
    struct Case {
        const char* address;
        bool trusted;
    };
    for (const Case& c : {Case{"127.0.0.1", true}, Case{"127.0.0.2", false}, Case{"10.200.3.4", true},
                          Case{"11.0.0.1", false}, Case{"192.168.1.200", true}, Case{"192.168.1.127", false},
                          Case{"fd12::5", true}, Case{"fe80::1", false}, Case{"::1", true},
                          Case{"::ffff:10.1.1.1", true}})  // an IPv4 peer of an IPv6 socket
        EXPECT_EQ(fronts.Trusts(make_address(c.address)), c.trusted) << c.address;
    TrustedProxies none;
    for (const char* bad :
         {"", "localhost", "10.0.0.0/33", "10.0.0.0/", "10.0.0.0/x", "::1/129", "1.2.3.4/8/8"})
        EXPECT_FALSE(none.Add(bad)) << bad;
    EXPECT_TRUE(none.Empty());
}

TEST(TrustedProxies, ClientIsTheNearestUntrustedForwardedAddress) {
    const TrustedProxies fronts = Fronts({"127.0.0.1", "10.0.0.0/8"});
    const auto front = make_address("127.0.0.1");
    struct Case {
        std::vector<std::string_view> forwardedFor;
        const char* client;
    };
    for (const Case& c : {
             Case{{}, "127.0.0.1"},  // the front itself
             Case{{"203.0.113.9"}, "203.0.113.9"},
             Case{{"203.0.113.9, 10.1.2.3"}, "203.0.113.9"},        // a second front inside
             Case{{"198.51.100.1, 203.0.113.9"}, "203.0.113.9"},    // a forged entry on the left
             Case{{"198.51.100.1", "203.0.113.9"}, "203.0.113.9"},  // two header lines
             Case{{"10.9.9.9, 10.1.2.3"}, "10.9.9.9"},              // every one trusted: the leftmost
             Case{{"203.0.113.9, garbage"}, "127.0.0.1"},           // malformed: the walk stops
             Case{{"203.0.113.9:5123"}, "203.0.113.9"},             // with a port
             Case{{"[2001:db8::7]:443"}, "2001:db8::7"},
             Case{{"2001:db8::7"}, "2001:db8::7"},
         })
        EXPECT_EQ(fronts.ClientAddress(front, c.forwardedFor), c.client) << c.client;
    // Anyone else's forwarding headers change nothing.
    EXPECT_EQ(fronts.ClientAddress(make_address("198.51.100.1"), {"203.0.113.9"}), "198.51.100.1");
}

TEST(TrustedProxies, HttpsOnlyFromATrustedFrontsLastWord) {
    const TrustedProxies fronts = Fronts({"127.0.0.1"});
    const auto front = make_address("127.0.0.1");
    EXPECT_TRUE(fronts.ForwardedHttps(front, {"https"}));
    EXPECT_TRUE(fronts.ForwardedHttps(front, {"HTTPS"}));
    EXPECT_TRUE(fronts.ForwardedHttps(front, {"http, https"}));
    EXPECT_FALSE(fronts.ForwardedHttps(front, {"https, http"}));
    EXPECT_FALSE(fronts.ForwardedHttps(front, {}));
    EXPECT_FALSE(fronts.ForwardedHttps(make_address("198.51.100.1"), {"https"}));
}

}  // namespace
