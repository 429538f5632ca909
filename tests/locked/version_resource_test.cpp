#include "restapi/route_table.hpp"
#include "support/scratch_dir.hpp"
#include "support/served_host.hpp"

#include <gtest/gtest.h>

namespace {

// The first Version call starts the push server on its fixed port and answers once it
// listens; later calls answer from the same server.
TEST(VersionResource, AnswersWithThePushChannelOnceItListens) {
    ScratchDir scratch;
    ServedHost served(scratch / "ui");
    build_api(served.host.api());
    served.start();
    auto client = served.client();
    for (int call = 0; call < 2; ++call) {
        auto result = client.Get("/visualizer/api/version");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->body,
                  R"({"version":"4.6.1","ws_host":"127.0.0.1","ws_port":6974,"error":""})");
    }
    EXPECT_EQ(client.Post("/visualizer/api/version", "", "application/json")->status, 405);
}

}  // namespace
