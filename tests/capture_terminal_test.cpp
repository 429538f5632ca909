// The capture terminal with the real programs: xterm on an X server of the test's own, and
// sudo nice tcpdump capturing on the loopback interface.
#include "capture_terminal.hpp"

#include "platform/child_process.hpp"
#include "support/eventually.hpp"
#include "support/scratch_workdir.hpp"
#include "support/virtual_display.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <getopt.h>
#include <netinet/in.h>
#include <pcap/pcap.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string TAG = "capture-terminal-test datagram";

// Every process running the capture tool in `dir`.
std::vector<pid_t> capture_tools_in(const fs::path& dir) {
    std::vector<pid_t> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string command;
        std::getline(std::ifstream(entry.path() / "comm"), command);
        if (command != "tcpdump") continue;
        if (fs::read_symlink(entry.path() / "cwd", ignored) == dir)
            found.push_back(std::stoi(name));
    }
    return found;
}

bool process_gone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

void send_datagrams(int count) {
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);  // discard: nobody needs to listen
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i)
        sendto(sock, TAG.data(), TAG.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(sock);
}

// Packets of the capture file that carry our datagram's text.
int tagged_packets(const fs::path& file) {
    char error[PCAP_ERRBUF_SIZE];
    pcap_t* capture = pcap_open_offline(file.c_str(), error);
    if (!capture) {
        ADD_FAILURE() << error;
        return -1;
    }
    int tagged = 0;
    pcap_pkthdr* header;
    const u_char* data;
    while (pcap_next_ex(capture, &header, &data) == 1) {
        std::string frame(reinterpret_cast<const char*>(data), header->caplen);
        if (frame.find(TAG) != std::string::npos) ++tagged;
    }
    pcap_close(capture);
    return tagged;
}

class CaptureTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        // The capture tool's own user must be able to pass through to ./OutputPcap.
        chmod(work.path().c_str(), 0711);
    }

    // A terminal on the loopback interface for our own datagrams, the marker in place.
    PacketCaptureTerminal& started_terminal() {
        create_capture_marker();
        terminal =
            std::make_unique<PacketCaptureTerminal>("/dev/ttyACM0", "921600", "lo", "127.0.0.1");
        terminal->start();
        EXPECT_TRUE(eventually([&] { return terminal->processPid().has_value(); }, 10s));
        return *terminal;
    }

    void TearDown() override {
        std::error_code ignored;
        fs::remove(CAPTURE_MARKER_FILE, ignored);
        if (terminal) terminal->join();
    }

    ScratchWorkdir work;
    VirtualDisplay display;
    std::unique_ptr<PacketCaptureTerminal> terminal;
};

// ---- What reaches the capture tool ----------------------------------------------------------

// The capture tool's own short options; it reads its arguments with getopt_long, which takes an
// option from anywhere among them, after the filter words too.
constexpr const char* TCPDUMP_OPTIONS =
    "aAbB:c:C:dDeE:fF:G:hHi:Ij:JKlLm:M:nNOpqQ:r:s:StT:uUvV:w:W:xXy:Yz:Z:#";

// The tool's long options that our commands use, with the codes getopt_long returns for them.
constexpr int IMMEDIATE_MODE = 0x100;

using ToolOptions = std::vector<std::pair<int, std::string>>;

struct ToolArguments {
    ToolOptions options;
    std::vector<std::string> operands;  // the filter words
};

// The arguments as the tool reads them: glibc's getopt_long, as the tool itself calls it.
ToolArguments as_the_tool_reads(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    const option long_options[] = {{"immediate-mode", no_argument, nullptr, IMMEDIATE_MODE},
                                   {nullptr, 0, nullptr, 0}};
    ToolArguments read;
    optind = 0;  // glibc starts over
    opterr = 0;
    int found;
    while ((found = getopt_long(static_cast<int>(argv.size()), args.data(), TCPDUMP_OPTIONS,
                                long_options, nullptr)) != -1) {
        read.options.emplace_back(found, optarg ? optarg : "");
    }
    for (int i = optind; i < static_cast<int>(argv.size()); ++i) read.operands.push_back(args[i]);
    return read;
}

// The words a stand-in wrote, each ended by a NUL.
std::vector<std::string> recorded_words(const fs::path& file) {
    std::vector<std::string> words;
    std::istringstream text(file_content(file));
    for (std::string word; std::getline(text, word, '\0');) words.push_back(word);
    return words;
}

// Stand-ins on PATH that record their arguments: xterm, which runs its command as the real one
// does (a single word after "-e" through the user's shell, several as they stand), sudo, which
// runs its command, and the capture tool.
class CaptureToolArguments : public testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory("bin");
        stand_in("xterm",
                 "printf '%s\\0' \"$@\" > \"$RECORDS/xterm\"\nshift\n"
                 "if [ $# -eq 1 ]; then exec \"$SHELL\" -c \"$1\"; else exec \"$@\"; fi\n");
        stand_in("sudo", "exec \"$@\"\n");
        stand_in("tcpdump",
                 "printf '%s\\0' \"$@\" > \"$RECORDS/tcpdump.part\"\n"
                 "mv \"$RECORDS/tcpdump.part\" \"$RECORDS/tcpdump\"\n");
        fs::create_directory("records");
        saved_path = std::getenv("PATH");
        setenv("PATH", ((work.path() / "bin").string() + ":" + saved_path).c_str(), 1);
        setenv("RECORDS", (work.path() / "records").c_str(), 1);
        setenv("SHELL", "/bin/sh", 1);
    }

    void TearDown() override { setenv("PATH", saved_path.c_str(), 1); }

    void stand_in(const std::string& name, const std::string& body) {
        std::ofstream("bin/" + name) << "#!/bin/sh\n" << body;
        fs::permissions("bin/" + name, fs::perms::owner_all);
    }

    // Runs a capture terminal on the interface and host until the tool has been started.
    void capture(const std::string& ethport, const std::string& host, bool liveView = false) {
        fs::remove_all("records");
        fs::create_directory("records");
        create_capture_marker();
        PacketCaptureTerminal terminal("/dev/ttyACM0", "921600", ethport, host, liveView);
        terminal.start();
        EXPECT_TRUE(eventually([] { return fs::exists("records/tcpdump"); }, 10s));
        fs::remove(CAPTURE_MARKER_FILE);
        terminal.join();
    }

    ScratchWorkdir work;
    std::string saved_path;
};

struct NameCase {
    std::string name;
    std::string ethport;
    std::string host;
};

const NameCase kNames[] = {
    {"Plain", "eth0", "192.168.0.195"},
    {"Semicolon", "eth0; touch hijacked", "192.168.0.195"},
    {"CommandSubstitution", "$(touch hijacked)", "192.168.0.195"},
    {"Backticks", "`touch hijacked`", "192.168.0.195"},
    {"Quotes", "it's \"eth0\"'", "192.168.0.195"},
    {"Newline", "eth0\ntouch hijacked", "192.168.0.195"},
    {"Spaces", "eth0 -z touch", "192.168.0.195"},
    {"LeadingHyphen", "-D", "192.168.0.195"},
    {"LeadingHyphenWithValue", "-zhijack", "192.168.0.195"},
    {"LongOption", "--version", "192.168.0.195"},
    {"Backslashes", "\\\\\\", "192.168.0.195"},
    {"Glob", "*", "192.168.0.195"},
    {"ScopedIpv6Host", "eth0", "fe80::1%eth0"},
    {"HostName", "eth0", "board-7.local"},
};

TEST_F(CaptureToolArguments, NamesReachTheToolAsSingleWordsOfItsOwn) {
    for (const auto& c : kNames) {
        SCOPED_TRACE(c.name);
        capture(c.ethport, c.host);
        auto argv = recorded_words("records/tcpdump");
        argv.insert(argv.begin(), "tcpdump");
        const ToolArguments read = as_the_tool_reads(argv);
        const ToolOptions options = {{'i', c.ethport}, {'w', "./OutputPcap/output.pcap"},
                                     {'B', "1048576"}, {'s', "2048"},
                                     {'C', "150"},     {'p', ""}};
        EXPECT_EQ(read.options, options);
        EXPECT_EQ(read.operands, (std::vector<std::string>{"udp", "and", "host", c.host}));
        // No shell ever read a name as code: the command text that a shell runs ("-c" TEXT, or
        // the single word after "-e") holds neither.
        const auto terminal = recorded_words("records/xterm");
        auto text = std::find(terminal.begin(), terminal.end(), "-c");
        if (text == terminal.end()) text = std::find(terminal.begin(), terminal.end(), "-e");
        ASSERT_LT(text + 1, terminal.end());
        for (const auto& name : {c.ethport, c.host})
            EXPECT_EQ(text[1].find(name), std::string::npos) << text[1];
        EXPECT_FALSE(fs::exists("hijacked"));
    }
}

// Live view asks the tool to hand over and write out each packet as it is captured; nothing
// else changes.
TEST_F(CaptureToolArguments, LiveViewAddsImmediateWritingOnly) {
    std::vector<std::vector<std::string>> terminals;
    std::vector<ToolArguments> tools;
    for (bool liveView : {false, true}) {
        capture("eth0", "192.168.0.195", liveView);
        terminals.push_back(recorded_words("records/xterm"));
        auto argv = recorded_words("records/tcpdump");
        argv.insert(argv.begin(), "tcpdump");
        tools.push_back(as_the_tool_reads(argv));
    }
    const ToolOptions options = {{'i', "eth0"},    {'w', "./OutputPcap/output.pcap"},
                                 {'B', "1048576"}, {'s', "2048"},
                                 {'C', "150"},     {'p', ""}};
    EXPECT_EQ(tools[0].options, options);
    auto live_options = options;
    live_options.emplace_back('U', "");
    live_options.emplace_back(IMMEDIATE_MODE, "");
    EXPECT_EQ(tools[1].options, live_options);
    EXPECT_EQ(tools[0].operands, tools[1].operands);
    // The command text is the default one with the option at its end.
    ASSERT_EQ(terminals[0].size(), terminals[1].size());
    for (std::size_t i = 0; i < terminals[0].size(); ++i) {
        if (terminals[0][i] != terminals[1][i]) {
            EXPECT_EQ(terminals[1][i], terminals[0][i] + " -U --immediate-mode");
        }
    }
    EXPECT_NE(terminals[0], terminals[1]);
}

// A host is one word of the tool's filter; anything else would be read as an option of the tool
// ("-D" lists interfaces, "-z" runs a program) or as more of the filter.
TEST_F(CaptureToolArguments, AHostThatIsNoPlainHostIsRefused) {
    for (const std::string host :
         {"-D", "-zhijack", "192.168.0.195 or port 22", "", "a;b", "$(touch hijacked)", "x\ny"}) {
        EXPECT_THROW(PacketCaptureTerminal("/dev/ttyACM0", "921600", "eth0", host),
                     std::invalid_argument)
            << host;
    }
    EXPECT_FALSE(fs::exists("records/tcpdump"));
}

TEST(CaptureFolder, ANewTerminalEmptiesItAtOnceEvenWhenNeverStarted) {
    ScratchWorkdir work;
    PacketCaptureTerminal("/dev/ttyACM0", "921600", "lo");
    EXPECT_TRUE(fs::is_directory(CAPTURE_FOLDER));

    fs::create_directories("OutputPcap/old/deeper");
    std::ofstream("OutputPcap/output.pcap") << "earlier capture";
    std::ofstream("OutputPcap/output.pcap1") << "earlier capture";
    std::ofstream("OutputPcap/old/deeper/file") << "x";
    std::ofstream("OutputPcap/.hidden") << "kept, as the shell's * leaves it";
    PacketCaptureTerminal("/dev/ttyACM0", "921600", "lo");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(CAPTURE_FOLDER))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{".hidden"});
}

TEST_F(CaptureTerminal, CapturesOnTheInterfaceUntilTheMarkerIsDeleted) {
    PacketCaptureTerminal& capture = started_terminal();
    const pid_t window = *capture.processPid();
    EXPECT_EQ(file_content("tmp/capture_terminals").rfind(std::to_string(window) + " ", 0), 0u)
        << "the next start of the program must know this window";

    // The tool is up once it has made its first file; datagrams go out until it saw some.
    ASSERT_TRUE(eventually([&] { return fs::exists("OutputPcap/output.pcap"); }, 15s));
    ASSERT_TRUE(eventually([&] { return !capture_tools_in(work.path()).empty(); }, 5s));
    send_datagrams(20);
    // The tool takes what the kernel gathered at least once a second, and what it has not
    // taken when it is ended is lost.
    std::this_thread::sleep_for(1500ms);

    const auto deleted = std::chrono::steady_clock::now();
    fs::remove(CAPTURE_MARKER_FILE);
    ASSERT_TRUE(eventually([&] { return !capture.is_alive(); }, 5s));
    // One look at the marker every 0.5 s, and a moment for the window to close.
    EXPECT_LT(std::chrono::steady_clock::now() - deleted, 1500ms);
    EXPECT_TRUE(process_gone(window));
    EXPECT_TRUE(eventually([&] { return capture_tools_in(work.path()).empty(); }, 5s));

    // Written by the tool's own user, read and deleted by us.
    struct stat file_info {};
    ASSERT_EQ(stat("OutputPcap/output.pcap", &file_info), 0);
    EXPECT_NE(file_info.st_uid, 0u);
    EXPECT_EQ(tagged_packets("OutputPcap/output.pcap"), 20);
    EXPECT_TRUE(fs::remove("OutputPcap/output.pcap"));
}

TEST_F(CaptureTerminal, AMarkerAlreadyGoneEndsTheCaptureRightAfterItStarted) {
    terminal = std::make_unique<PacketCaptureTerminal>("/dev/ttyACM0", "921600", "lo");
    terminal->start();
    ASSERT_TRUE(eventually([&] { return !terminal->is_alive(); }, 5s));
    ASSERT_TRUE(terminal->processPid());
    EXPECT_TRUE(process_gone(*terminal->processPid()));
}

TEST_F(CaptureTerminal, AWindowTheUserClosedEarlierIsNoError) {
    PacketCaptureTerminal& capture = started_terminal();
    const pid_t window = *capture.processPid();
    kill(window, SIGKILL);
    // Past the next look at the marker, which notes the window's end.
    std::this_thread::sleep_for(1200ms);
    EXPECT_TRUE(capture.is_alive()) << "the marker still exists";

    testing::internal::CaptureStdout();
    fs::remove(CAPTURE_MARKER_FILE);
    ASSERT_TRUE(eventually([&] { return !capture.is_alive(); }, 5s));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(process_gone(window));
}

// The window may outlive the program; were it to hold the program's sockets, the push port
// would stay taken and the UI's connections open after the program has gone.
TEST_F(CaptureTerminal, TheWindowHoldsNoneOfTheProgramsDescriptors) {
    // A listening socket and a file opened as libraries do, inherited by default.
    const int listening = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(listen(listening, 1), 0);
    const int log = open("run.log", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(log, 0);
    std::vector<fs::path> ours;
    for (int fd : {listening, log})
        ours.push_back(fs::read_symlink("/proc/self/fd/" + std::to_string(fd)));

    const pid_t window = *started_terminal().processPid();
    std::vector<fs::path> held;
    std::error_code ignored;
    for (const auto& fd :
         fs::directory_iterator("/proc/" + std::to_string(window) + "/fd", ignored))
        held.push_back(fs::read_symlink(fd.path(), ignored));
    close(listening);
    close(log);
    EXPECT_FALSE(held.empty());
    for (const fs::path& descriptor : ours)
        EXPECT_EQ(std::count(held.begin(), held.end(), descriptor), 0) << descriptor;
}

TEST_F(CaptureTerminal, WithoutTheTerminalProgramTwoLinesAndTheThreadEnds) {
    const std::string path = std::getenv("PATH");
    setenv("PATH", work.path().c_str(), 1);  // no xterm there
    create_capture_marker();
    terminal = std::make_unique<PacketCaptureTerminal>("/dev/ttyACM0", "921600", "lo");
    testing::internal::CaptureStdout();
    terminal->start();
    const bool ended = eventually([&] { return !terminal->is_alive(); }, 5s);
    const std::string printed = testing::internal::GetCapturedStdout();
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(ended) << "while the marker still exists";
    EXPECT_EQ(printed,
              "Exception Occure while runnning the packet capturing terminal\n"
              "Error is mention as xterm: No such file or directory\n");
    EXPECT_FALSE(terminal->processPid());
    EXPECT_FALSE(fs::exists("tmp/capture_terminals"));
}

}  // namespace

namespace {

// A sudo that refuses, as one without the user's rights or password does, first on the PATH.
class RefusingSudo {
  public:
    explicit RefusingSudo(const fs::path& folder) : path_(std::getenv("PATH")) {
        const fs::path sudo = folder / "sudo";
        std::ofstream(sudo) << "#!/bin/sh\necho 'sudo: a password is required' >&2\nexit 1\n";
        fs::permissions(sudo, fs::perms::owner_all);
        setenv("PATH", (folder.string() + ":" + path_).c_str(), 1);
    }
    ~RefusingSudo() { setenv("PATH", path_.c_str(), 1); }
    RefusingSudo(const RefusingSudo&) = delete;
    RefusingSudo& operator=(const RefusingSudo&) = delete;

  private:
    std::string path_;
};

}  // namespace

// The window closes by itself when the tool in it cannot start or is killed: the console says
// so while the capture is meant to run, and says it once.
TEST_F(CaptureTerminal, AWindowThatEndsByItselfIsReportedOnce) {
    ScratchDir tools;
    RefusingSudo sudo(tools.path());
    testing::internal::CaptureStdout();
    PacketCaptureTerminal& capture = started_terminal();
    const pid_t window = *capture.processPid();
    EXPECT_TRUE(eventually([&] { return process_gone(window); }, 5s));
    std::this_thread::sleep_for(1200ms);
    EXPECT_TRUE(capture.is_alive()) << "the marker still exists";
    fs::remove(CAPTURE_MARKER_FILE);
    ASSERT_TRUE(eventually([&] { return !capture.is_alive(); }, 5s));
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string reported = "Capture window " + std::to_string(window) +
                                 " ended while the capture was to go on: the capture tool (sudo "
                                 "nice tcpdump on lo) stopped or could not start";
    EXPECT_NE(printed.find(reported), std::string::npos) << printed;
    EXPECT_EQ(printed.find(reported), printed.rfind(reported)) << printed;
}
