#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Who may talk to our servers from a browser. A web page of any other site could otherwise
// drive the board (flash it, run commands) through the user's browser, or read our answers
// after pointing a name of its own at 127.0.0.1 (DNS rebinding).

// Where a server listens: the address given to listen() and its port.
struct ServerAddress {
    std::string host;
    int port = 0;
};

// The addresses of this machine's network interfaces, as text (getifaddrs); none when they
// cannot be read. Asked anew each time: interfaces come and go while the program runs.
std::vector<std::string> interface_addresses();

// Where the policy learns this machine's addresses: interface_addresses, or a fixed list.
using AddressSource = std::function<std::vector<std::string>()>;

// The value of an Origin header: allowed when its host is a loopback host (any scheme, any
// port), or on the server's port with the scheme http when its host is the server's own
// listen address or any address of this machine (a server listening on 0.0.0.0 serves its
// pages under every one of them). "null" and anything unreadable are refused.
bool origin_allowed(std::string_view origin, const ServerAddress& server,
                    const AddressSource& own_addresses = interface_addresses);

// The value of a Host header. While the server listens on a loopback address only a loopback
// host is allowed (any port); otherwise any host. A request without a Host header (empty
// value) is not from a browser and is allowed.
bool host_allowed(std::string_view host_header, const ServerAddress& server);

// The whole check of one request's headers as a browser sends them: the Host rule, the Origin
// rule when an Origin is given, and without an Origin a refusal of "Sec-Fetch-Site:
// cross-site". `origin` and `sec_fetch_site` are empty when the request has none.
bool request_allowed(std::string_view host_header, std::string_view origin,
                     std::string_view sec_fetch_site, const ServerAddress& server,
                     const AddressSource& own_addresses = interface_addresses);
