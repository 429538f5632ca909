/*
 * Holds port 6969 on the loopback address, then checks that get_free_port, asked for 6969, returns
 * the same address with a later port and that the run log records the skip at DEBUG level.
 */
#include "shell/free_port.hpp"
#include "shell/run_log.hpp"
#include "support/scratch_dir.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(FixedPortSearch, WithTheDefaultPortHeldTheNextOneIsFoundAndTheSkipLogged) {
    ScratchDir program_folder;
    const auto log_file = setup_logging(program_folder.path());

    // Held by this test, or already by another program: either way in use for the search.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int reuse = 1;
    // SO_REUSEADDR lets the bind succeed even when the port still has closed connections lingering
    // from an earlier run.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(6969);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed bind means another program already holds 6969, which serves the search just as
    // well; the assertion below covers both cases.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ASSERT_EQ(listen(fd, 1), 0);
    }
    ASSERT_TRUE(is_port_in_use(6969));

    const auto [ip, port] = get_free_port("127.0.0.1", "6969");
    // The socket stays open until the search has returned, so 6969 is in use for the whole search.
    close(fd);
    EXPECT_EQ(ip, "127.0.0.1");
    EXPECT_GE(port, 6970);
    // Something else may already hold 6970, so the exact value is checked only when it is free.
    if (!is_port_in_use(6970)) {
        EXPECT_EQ(port, 6970);
    }
    EXPECT_NE(file_content(log_file).find(
                  " - root                 - DEBUG : Port 6969 is already in use"),
              std::string::npos);
}

}  // namespace
