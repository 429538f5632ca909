#pragma once

#include <string>
#include <vector>

// A network namespace of the calling thread's own (root only), with loopback up and the given
// addresses ("192.0.2.2/32") on it, for as long as it lives; threads and programs started from
// this thread meanwhile live in it too. Servers may listen on every address there: nothing
// outside can reach them, and nothing they send leaves it.
class PrivateNetwork {
  public:
    explicit PrivateNetwork(const std::vector<std::string>& addresses);
    ~PrivateNetwork();
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;

  private:
    int previous_ = -1;  // the namespace to go back to
};
