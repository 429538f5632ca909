// Our XMODEM against implementations we did not write: lrzsz and the python xmodem package.
#include "platform/child_process.hpp"
#include "platform/fd_stream.hpp"
#include "support/pty_pair.hpp"
#include "support/scratch_workdir.hpp"
#include "support/terminal_process.hpp"
#include "uart_morvex/xmodem.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const std::string kPythonPeer = std::string(TEST_SOURCE_DIR) + "/tests/peers/xmodem_peer.py";

struct Peer {
    std::string name;
    std::vector<std::string> send;     // sends "payload.bin"
    std::vector<std::string> receive;  // receives into "received.bin"
    // lrzsz rx flushes both directions of its terminal as it exits. On a pseudo-terminal,
    // which has no transmitter to drain first, that throws its last ACK away before we can
    // read it; so when receiving it answers through a terminal of its own, as the ACK would
    // have left a UART already.
    bool receiver_answers_apart = false;
};

void PrintTo(const Peer& peer, std::ostream* out) {
    *out << peer.name;
}

class XmodemPeer : public ::testing::TestWithParam<Peer> {
  protected:
    void SetUp() override { payload = file_content(dir.make_file("payload.bin", 300001, 3)); }

    // Runs the peer on the terminal's slave side while our end speaks on the master side.
    template <class Ours>
    void run_against(const std::vector<std::string>& argv, Ours ours, bool answers_apart = false) {
        const PtyPair& answers = answers_apart ? answer_pty : pty;
        // Holding the slave sides open keeps the masters readable before the peer opened them.
        const int held = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
        const int held_answers = ::open(answers.slave_path().c_str(), O_RDWR | O_NOCTTY);
        const pid_t pid = spawn_on_terminals(argv, pty.slave_path(), answers.slave_path(),
                                             (dir.path() / "peer.log").string());
        FdStream master(answers.master_fd(), pty.master_fd());
        const bool ok = ours(master);
        const int status = wait_process(pid);
        ::close(held_answers);
        ::close(held);
        EXPECT_TRUE(ok) << file_content(dir.path() / "peer.log");
        EXPECT_EQ(status, 0) << file_content(dir.path() / "peer.log");
    }

    ScratchWorkdir dir;
    PtyPair pty;
    PtyPair answer_pty;
    std::string payload;
};

}  // namespace

TEST_P(XmodemPeer, TakesEveryByteWeSend) {
    run_against(
        GetParam().receive,
        [&](ByteStream& link) {
            xmodem::SendOptions options;
            options.read_timeout = 10s;
            // rx empties its input right after writing each answer; a block that got there
            // first would be thrown away and cost rx's 6 s wait for it.
            options.pause_after_answer = 1ms;
            return xmodem::send(link, payload, options);
        },
        GetParam().receiver_answers_apart);
    const std::string received = file_content(dir.path() / "received.bin");
    ASSERT_GE(received.size(), payload.size());
    EXPECT_EQ(received.substr(0, payload.size()), payload);
    EXPECT_EQ(received.substr(payload.size()),
              std::string(received.size() - payload.size(), static_cast<char>(xmodem::PAD)));
}

TEST_P(XmodemPeer, SendsUsEveryByte) {
    std::string received;
    run_against(GetParam().send, [&](ByteStream& link) {
        xmodem::ReceiveOptions options;
        options.read_timeout = 10s;
        options.drain_timeout = 200ms;
        return xmodem::receive(link, received, options);
    });
    ASSERT_EQ(received.size(), (payload.size() + 1023) / 1024 * 1024);
    EXPECT_EQ(received.substr(0, payload.size()), payload);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, XmodemPeer,
    ::testing::Values(Peer{"lrzsz",
                           {"sx", "-k", "-b", "-q", "payload.bin"},
                           {"rx", "-c", "-b", "-q", "received.bin"},
                           true},
                      Peer{"python_xmodem",
                           {"/usr/bin/python3", kPythonPeer, "send", "/dev/tty", "payload.bin"},
                           {"/usr/bin/python3", kPythonPeer, "recv", "/dev/tty", "received.bin"}}),
    [](const auto& peer) { return peer.param.name; });
