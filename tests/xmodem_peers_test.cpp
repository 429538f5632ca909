// Our XMODEM against implementations we did not write: lrzsz and the python xmodem package.
#include "platform/child_process.hpp"
#include "platform/fd_stream.hpp"
#include "platform/serial_port.hpp"
#include "support/pty_pair.hpp"
#include "support/receiver_line.hpp"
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
    // Its receiver purges its input after each answer: it is reached through a ReceiverLine.
    bool receiver_purges = false;
};

void PrintTo(const Peer& peer, std::ostream* out) {
    *out << peer.name;
}

class XmodemPeer : public ::testing::TestWithParam<Peer> {
  protected:
    void SetUp() override { payload = file_content(dir.make_file("payload.bin", 300001, 3)); }

    // Runs the peer on the terminal's slave side while our end speaks on the master side.
    template <class Ours>
    void run_against(const std::vector<std::string>& argv, Ours ours) {
        // Holding the slave side open keeps the master readable before the peer opened it.
        const int held = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
        const pid_t pid = spawn_on_terminal(argv, pty.slave_path(), log_path());
        FdStream master(pty.master_fd());
        finish(ours(master), pid);
        ::close(held);
    }

    // The same with a receiver that purges its input after each answer; our end speaks through
    // a serial port, as the product does.
    template <class Ours>
    void run_against_purging(const std::vector<std::string>& argv, Ours ours) {
        ReceiverLine line;
        const pid_t pid =
            spawn_on_terminals(argv, line.input_path(), line.output_path(), log_path());
        SerialPort port(line.sender_path(), 115200);
        finish(ours(port), pid);
    }

    void finish(bool ok, pid_t pid) {
        const int status = wait_process(pid);
        EXPECT_TRUE(ok) << file_content(log_path());
        EXPECT_EQ(status, 0) << file_content(log_path());
    }

    std::string log_path() const { return (dir.path() / "peer.log").string(); }

    ScratchWorkdir dir;
    PtyPair pty;
    std::string payload;
};

}  // namespace

TEST_P(XmodemPeer, TakesEveryByteWeSend) {
    auto ours = [&](ByteStream& link) {
        xmodem::SendOptions options;
        options.read_timeout = 10s;
        return xmodem::send(link, payload, options);
    };
    if (GetParam().receiver_purges) {
        run_against_purging(GetParam().receive, ours);
    } else {
        run_against(GetParam().receive, ours);
    }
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
