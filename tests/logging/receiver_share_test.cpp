// The receiver's share on its own: the test's thread plays the reader thread
// (ShareReceivedBytes with reads of varying sizes) and its clients are real
// sockets on 127.0.0.1. Every client gets every byte in order, whatever it
// sends; a client that stops reading is dropped with a line while the others
// lose nothing; the seventeenth client is refused; a client in a place that
// another left gets nothing of the other's.
#include "logging/receiver_share.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "support/reset.h"
#include "support/share_client.h"
#include "support/wait.h"

using namespace trelvix;
using sharetest::ShareClient;

namespace {

struct ParseCase {
    const char* text;
    bool ok;
    uint32_t address;
    uint16_t port;
};

TEST(ShareAddress, ReadsPortAndOptionalIpv4Address) {
    const ParseCase cases[] = {
        {"2947", true, 0x7F000001, 2947},
        {"0", true, 0x7F000001, 0},
        {"65535", true, 0x7F000001, 65535},
        {"0.0.0.0:10110", true, 0, 10110},
        {"192.168.1.20:2947", true, 0xC0A80114, 2947},
        {"65536", false, 0, 0},
        {"-1", false, 0, 0},
        {"", false, 0, 0},
        {"2947x", false, 0, 0},
        {":2947", false, 0, 0},
        {"localhost:2947", false, 0, 0},
        {"1.2.3:2947", false, 0, 0},
        {"127.0.0.1:", false, 0, 0},
        {"127.0.0.1:+5", false, 0, 0},
    };
    for (const ParseCase& c : cases) {
        uint32_t address = 1;
        uint16_t port = 1;
        EXPECT_EQ(ParseShareAddress(c.text, &address, &port), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(address, c.address) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

class ShareTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        SetShareLogFunction(
            [](const char* line, void* context) {
                auto* self = static_cast<ShareTest*>(context);
                std::lock_guard<std::mutex> guard(self->linesLock_);
                self->lines_.emplace_back(line);
            },
            this);
        char error[kShareErrorUnits] = {};
        ASSERT_TRUE(StartShareFrom("0", error, sizeof error)) << error;
        ShareStatus status;
        ReadShareStatus(&status);
        port = status.port;
        ASSERT_NE(port, 0);
    }

    static int Clients() {
        ShareStatus status;
        ReadShareStatus(&status);
        return status.clients;
    }

    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(linesLock_);
        return lines_;
    }
    bool Logged(const std::string& part) {
        std::vector<std::string> lines = Lines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    }

    std::unique_ptr<ShareClient> Join(int receiveBuffer = 0) {
        auto client = std::make_unique<ShareClient>();
        const int before = Clients();
        EXPECT_TRUE(client->Connect(port, receiveBuffer));
        EXPECT_TRUE(WaitFor([&] { return Clients() == before + 1; }));
        return client;
    }

    // Pseudo-random bytes (every value), fed as reads of 1 to 256 bytes.
    static std::string Stream(size_t size, unsigned seed) {
        std::mt19937 random(seed);
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
        return bytes;
    }

    // Feeds the stream read by read. Before each read the readers have taken
    // all but `ahead` bytes of what was fed, as a client that keeps up does
    // (the test's pace, not the share's: the share never waits).
    void Feed(const std::string& bytes, const std::vector<ShareClient*>& readers,
              size_t ahead = 16384) {
        std::mt19937 random(7);
        size_t fed = 0;
        while (fed < bytes.size()) {
            for (ShareClient* reader : readers) {
                const size_t want = fed > ahead ? fed - ahead : 0;
                ASSERT_TRUE(reader->ReadUntilSize(want)) << reader->data().size() << " of " << fed;
            }
            const size_t read = std::min<size_t>(1 + random() % 256, bytes.size() - fed);
            ShareReceivedBytes(reinterpret_cast<const uint8_t*>(bytes.data()) + fed, read);
            fed += read;
        }
    }

    uint16_t port = 0;

  private:
    std::mutex linesLock_;
    std::vector<std::string> lines_;
};

TEST_F(ShareTest, EveryClientGetsEveryByteInOrderWhateverItSends) {
    auto a = Join(), b = Join(), c = Join();
    ShareStatus status;
    ReadShareStatus(&status);
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.address, "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(status.clients, 3);

    // Many times round each queue's ring.
    const std::string stream = Stream(3 * kShareQueueBytes + 12345, 1);
    ASSERT_TRUE(b->Send("?WATCH={\"enable\":true};\r\n$PSRF100,0,9600,8,1,0*0C\r\n"));
    Feed(stream, {a.get(), b.get(), c.get()});
    for (ShareClient* client : {a.get(), b.get(), c.get()}) {
        ASSERT_TRUE(client->ReadUntilSize(stream.size()));
        EXPECT_EQ(client->data().size(), stream.size());
        EXPECT_TRUE(client->data() == stream);  // binary: not printed
    }
    EXPECT_TRUE(Logged("joined (3 clients)"));
    ReadShareStatus(&status);
    EXPECT_EQ(status.dropped, 0u);
}

TEST_F(ShareTest, AStalledClientIsDroppedWhileTheOthersLoseNothing) {
    auto a = Join(), stalled = Join(4096), b = Join();
    const std::string stream = Stream(24 * kShareQueueBytes, 2);
    Feed(stream, {a.get(), b.get()});
    ASSERT_TRUE(WaitFor([&] { return Clients() == 2; }));
    for (ShareClient* client : {a.get(), b.get()}) {
        ASSERT_TRUE(client->ReadUntilSize(stream.size()));
        EXPECT_TRUE(client->data() == stream);
    }
    ShareStatus status;
    ReadShareStatus(&status);
    EXPECT_EQ(status.dropped, 1u);
    EXPECT_TRUE(Logged("dropped: its queue of 131072 bytes was full (2 clients)"));

    // What the stalled client got before its end is the stream's start,
    // without a gap: it is never sent a byte after one it missed.
    ASSERT_TRUE(stalled->ReadUntilClosed());
    EXPECT_GT(stalled->data().size(), 0u);
    EXPECT_LT(stalled->data().size(), stream.size());
    EXPECT_TRUE(stream.compare(0, stalled->data().size(), stalled->data()) == 0);
}

TEST_F(ShareTest, TheSeventeenthClientIsRefusedAndAFreedPlaceIsTakenAgain) {
    std::vector<std::unique_ptr<ShareClient>> clients;
    for (int i = 0; i < kShareMaxClients; ++i) clients.push_back(Join());
    ShareClient extra;
    ASSERT_TRUE(extra.Connect(port));
    EXPECT_TRUE(extra.ReadUntilClosed());
    EXPECT_TRUE(extra.data().empty());
    EXPECT_TRUE(Logged("refused: 16 clients already"));
    ShareStatus status;
    ReadShareStatus(&status);
    EXPECT_EQ(status.refused, 1u);
    EXPECT_EQ(status.clients, kShareMaxClients);

    const std::string first = Stream(5000, 3);
    std::vector<ShareClient*> readers;
    for (auto& client : clients) readers.push_back(client.get());
    Feed(first, readers);
    for (ShareClient* reader : readers) {
        ASSERT_TRUE(reader->ReadUntilSize(first.size()));
        EXPECT_TRUE(reader->data() == first);
    }

    // One leaves; the next one gets its place, and only what came after it
    // joined.
    clients.front()->Close();
    ASSERT_TRUE(WaitFor([&] { return Clients() == kShareMaxClients - 1; }));
    EXPECT_TRUE(Logged("left (15 clients)"));
    auto late = Join();
    const std::string second = Stream(5000, 4);
    Feed(second, {late.get()});
    ASSERT_TRUE(late->ReadUntilSize(second.size()));
    EXPECT_TRUE(late->data() == second);
}

TEST_F(ShareTest, AClientInTheQueueOfOneThatLeftGetsNoneOfItsBytes) {
    // The first client stops reading with bytes still queued for it, and
    // goes.
    auto gone = Join(4096);
    const std::string before = Stream(kShareQueueBytes / 2, 5);
    Feed(before, {});
    gone->Close();
    ASSERT_TRUE(WaitFor([&] { return Clients() == 0; }));
    auto next = Join();
    const std::string after = Stream(3000, 6);
    Feed(after, {next.get()});
    ASSERT_TRUE(next->ReadUntilSize(after.size()));
    EXPECT_EQ(next->data().size(), after.size());
    EXPECT_TRUE(next->data() == after);
}

TEST_F(ShareTest, StartFailuresSayWhy) {
    char error[kShareErrorUnits] = {};
    // One share at a time.
    EXPECT_FALSE(StartShareFrom("0", error, sizeof error));
    EXPECT_NE(std::string(error).find("shared already"), std::string::npos) << error;
    StopShare();
    ShareStatus status;
    ReadShareStatus(&status);
    EXPECT_FALSE(status.running);
    // The port just given up is free again at once.
    ASSERT_TRUE(StartShare(0x7F000001, port, error, sizeof error)) << error;
    StopShare();
    // One that another program listens on is not.
    const int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(other, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(other, 1), 0);
    ASSERT_EQ(getsockname(other, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const uint16_t held = ntohs(address.sin_port);
    EXPECT_FALSE(StartShare(0x7F000001, held, error, sizeof error));
    EXPECT_EQ(std::string(error),
              "cannot listen on 127.0.0.1:" + std::to_string(held) + ": Address already in use");
    close(other);
    EXPECT_FALSE(StartShareFrom("localhost:2947", error, sizeof error));
    EXPECT_NE(std::string(error).find("not [ADDRESS:]PORT"), std::string::npos) << error;
    // An address this machine does not have.
    EXPECT_FALSE(StartShareFrom("192.0.2.1:0", error, sizeof error));
    EXPECT_NE(std::string(error).find("cannot listen on 192.0.2.1:0: "), std::string::npos)
        << error;
}

TEST_F(ShareTest, StoppingClosesEveryClient) {
    auto a = Join(), b = Join();
    StopShare();
    EXPECT_TRUE(a->ReadUntilClosed());
    EXPECT_TRUE(b->ReadUntilClosed());
    // The reader's bytes after the stop go nowhere, and nothing waits.
    const std::string bytes = Stream(1000, 8);
    ShareReceivedBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ShareStatus status;
    ReadShareStatus(&status);
    EXPECT_FALSE(status.running);
}

}  // namespace
