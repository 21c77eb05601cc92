// The fake server pair on loopback, checked with its own small client, with the openssl command
// line tools and with the pair's program.

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <thread>

#include "fake_server_pair.h"
#include "link_client.h"
#include "script.h"
#include "scratch_folder.h"

namespace fake_servers {
namespace {

using namespace std::chrono_literals;

// Runs a shell command; its exit status and what it printed (stdout and stderr).
int RunCommand(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
  const int status = pclose(pipe);
  if (output) *output = text;
  // pclose gives a wait status, not the exit code, so it has to be unpacked. A command ended by a
  // signal gives -1, the same as when popen fails.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Port 0 lets the system pick a free port, so a test must ask pair.Port() for the real one after
// the start. The two servers sit on different loopback addresses, and the certificates and the app
// folder go into the test's own scratch folder.
PairOptions LoopbackOptions(const tools_test::ScratchFolder& folder, bool tls = true) {
  PairOptions options;
  options.a = {{"127.0.0.1"}, 0, tls};
  options.b = {{"127.0.0.3"}, 0, tls};
  options.certFolder = folder.Path() / "certs";
  options.appFolder = folder.Path() / "app";
  return options;
}

// EXPECT notes the failure with its reason and goes on; the returned flag lets the caller stop the
// test with ASSERT_TRUE. `link` is an index into the server's addresses.
bool Connect(LinkClient& client, const FakeServerPair& pair, ServerId server, int link = 0, bool tls = true) {
  std::string error;
  const bool connected = client.Connect(pair.Addresses(server)[link], pair.Port(server), tls, pair.CaFile(), error);
  EXPECT_TRUE(connected) << error;
  return connected;
}

TEST(TestPkiTest, CertificatesCheckAsTheirKindSays) {
  tools_test::ScratchFolder folder("pki");
  TestPki pki(folder.Path());
  const struct {
    CertKind kind;
    bool verifies;
    const char* reason;
  } cases[] = {
      {CertKind::Good, true, ""},
      {CertKind::Expired, false, "expired"},
      {CertKind::WrongAddress, false, "IP address mismatch"},
      {CertKind::Untrusted, false, "self-signed"},
  };
  for (const auto& c : cases) {
    const ServerCertFiles files = pki.IssueServer(CertKindName(c.kind), {"127.0.0.1", "127.0.0.2"}, c.kind);
    std::string output;
    const int status = RunCommand("openssl verify -CAfile " + pki.CaFile().string() + " -verify_ip 127.0.0.2 " +
                           files.certificate.string(), &output);
    EXPECT_EQ(status == 0, c.verifies) << CertKindName(c.kind) << ": " << output;
    EXPECT_NE(output.find(c.reason), std::string::npos) << output;
    RunCommand("openssl x509 -noout -text -in " + files.certificate.string(), &output);
    EXPECT_NE(output.find("prime256v1"), std::string::npos) << "EC P-256 key";
  }
  pki.InstallTrustFile(folder.Path() / "app");
  EXPECT_EQ(tools_test::ReadFile(folder.Path() / "app" / "certs" / "json" / "ca.pem"), pki.CaPem());
  // The mask leaves the read bit for others, which must be clear on the authority's private key;
  // the other bits are not looked at.
  EXPECT_EQ(std::filesystem::status(folder.Path() / "ca.key").permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
}

TEST(FakeServerPairTest, ServesBothServersOverTlsAndExchangesMessages) {
  tools_test::ScratchFolder folder("pair");
  FakeServerPair pair(LoopbackOptions(folder));
  pair.Start();
  EXPECT_EQ(tools_test::ReadFile(folder.Path() / "app" / "certs" / "json" / "ca.pem"),
            tools_test::ReadFile(pair.CaFile()));
  for (ServerId server : {ServerId::A, ServerId::B}) {
    LinkClient client;
    ASSERT_TRUE(Connect(client, pair, server));
    ASSERT_TRUE(pair.WaitForOpenLinks(server, 1, 3s));
    ASSERT_TRUE(client.SendMessage({{"msg", "login"}, {"msg_id", 5}, {"peer-id", "INGEST#1"}}));
    const auto login = pair.WaitForMessage(server, "login", 3s);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->message["peer-id"], "INGEST#1");
    EXPECT_EQ(login->link, 0);

    const uint32_t id = pair.PostTemplate(server, "connect");
    const auto connect = client.ReadMessage("connect", 3s);
    ASSERT_TRUE(connect);
    EXPECT_EQ(connect->message["msg_id"], id);
    EXPECT_EQ(connect->message["redund-role"], Index(server));
    EXPECT_EQ(connect->message["rtp-port"], 5004);
  }
}

TEST(FakeServerPairTest, PostsOneMsgIdOnBothLinksOfAServer) {
  tools_test::ScratchFolder folder("pair");
  PairOptions options = LoopbackOptions(folder);
  options.a.addresses = {"127.0.0.1", "127.0.0.2"};
  FakeServerPair pair(options);
  pair.Start();
  LinkClient link0, link1;
  ASSERT_TRUE(Connect(link0, pair, ServerId::A, 0));
  ASSERT_TRUE(Connect(link1, pair, ServerId::A, 1));
  // Both links must be open before the post, or the message could go out on one alone and the read
  // on the other would run into its 3 s limit.
  ASSERT_TRUE(pair.WaitForOpenLinks(ServerId::A, 2, 3s));
  const uint32_t id = pair.PostTemplate(ServerId::A, "server_mode");
  for (LinkClient* client : {&link0, &link1}) {
    const auto mode = client->ReadMessage("server_mode", 3s);
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->message["msg_id"], id);
    EXPECT_EQ(mode->message["Mode"], 2);
  }
  ASSERT_TRUE(link1.SendMessage({{"msg", "connections_state"}, {"msg_id", 9}}));
  const auto state = pair.WaitForMessage(ServerId::A, "connections_state", 3s);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->link, 1);
  size_t sent = 0;
  // Adds 1 for a record the pair sent with this type and 0 for others: one post over two links
  // makes 2, though both carry the same msg_id.
  for (const LinkRecord& record : pair.Records(ServerId::A)) sent += !record.received && record.Type() == "server_mode";
  EXPECT_EQ(sent, 2u) << "recorded once per link";
}

// A bad certificate must show at both ends: the client's error names the cause, and the pair
// records a failed handshake and counts no open link. Each case starts a new pair with server B
// disabled.
TEST(FakeServerPairTest, BadCertificatesFailTheHandshakeWithAClearReason) {
  tools_test::ScratchFolder folder("pair");
  const struct {
    CertKind kind;
    const char* clientSees;
  } cases[] = {
      {CertKind::Expired, "certificate has expired"},
      {CertKind::WrongAddress, "IP address mismatch"},
      {CertKind::Untrusted, "self-signed"},
      {CertKind::None, "handshake"},
  };
  for (const auto& c : cases) {
    PairOptions options = LoopbackOptions(folder);
    options.a.cert = c.kind;
    options.b.enabled = false;
    FakeServerPair pair(options);
    pair.Start();
    LinkClient client;
    std::string error;
    EXPECT_FALSE(client.Connect("127.0.0.1", pair.Port(ServerId::A), true, pair.CaFile(), error));
    EXPECT_NE(error.find(c.clientSees), std::string::npos) << CertKindName(c.kind) << ": " << error;
    const auto failed = pair.WaitFor(ServerId::A, [](const LinkRecord& r) { return r.kind == LinkRecord::Kind::TlsFailed; }, 3s);
    ASSERT_TRUE(failed) << CertKindName(c.kind);
    EXPECT_NE(failed->note.find("TLS handshake failed"), std::string::npos);
    EXPECT_EQ(pair.OpenLinks(ServerId::A), 0u);
  }
}

TEST(FakeServerPairTest, OpensslClientVerifiesTheGoodServer) {
  tools_test::ScratchFolder folder("pair");
  FakeServerPair pair(LoopbackOptions(folder));
  pair.Start();
  std::string output;
  // -verify_return_error makes s_client fail on a certificate error instead of carrying on, so
  // that status 0 tells something. The empty input from /dev/null ends the session once it is
  // connected, where it would otherwise wait for typing.
  const int status = RunCommand("openssl s_client -brief -verify_return_error -CAfile " + pair.CaFile().string() +
                         " -verify_ip 127.0.0.3 -connect 127.0.0.3:" + std::to_string(pair.Port(ServerId::B)) +
                         " </dev/null", &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("Verification: OK"), std::string::npos) << output;
}

TEST(FakeServerPairTest, KeepsLinksAliveUnlessSilent) {
  tools_test::ScratchFolder folder("pair");
  PairOptions options = LoopbackOptions(folder, false);
  options.idleInterval = 50ms;
  FakeServerPair pair(options);
  pair.Start();
  LinkClient client;
  ASSERT_TRUE(Connect(client, pair, ServerId::A, 0, false));
  ASSERT_TRUE(client.ReadMessage("idle", 1s));
  ASSERT_TRUE(client.ReadMessage("idle", 1s));
  pair.SetSilent(ServerId::A, true);
  pair.Sync();
  // Ends at the first 100 ms without a frame, two idle intervals, so idles sent before the silence
  // are not mistaken for new ones. The 300 ms below then span six intervals.
  while (client.Read(100ms)) {}  // what was on its way
  EXPECT_FALSE(client.ReadMessage("idle", 300ms));
}

TEST(FakeServerPairTest, StopsReadingAndReadsAgain) {
  tools_test::ScratchFolder folder("pair");
  FakeServerPair pair(LoopbackOptions(folder, false));
  pair.Start();
  LinkClient client;
  ASSERT_TRUE(Connect(client, pair, ServerId::B, 0, false));
  ASSERT_TRUE(pair.WaitForOpenLinks(ServerId::B, 1, 3s));
  pair.SetReading(ServerId::B, false);
  pair.Sync();
  // The send succeeds although the server does not read: the bytes wait in the socket buffers, and
  // the same message is delivered once reading resumes, without being sent again.
  ASSERT_TRUE(client.SendMessage({{"msg", "login"}, {"msg_id", 1}}));
  EXPECT_FALSE(pair.WaitForMessage(ServerId::B, "login", 200ms));
  pair.SetReading(ServerId::B, true);
  EXPECT_TRUE(pair.WaitForMessage(ServerId::B, "login", 3s));
}

TEST(FakeServerPairTest, ResetsGoesDownAndComesBackOnTheSamePort) {
  tools_test::ScratchFolder folder("pair");
  FakeServerPair pair(LoopbackOptions(folder));
  pair.Start();
  LinkClient client;
  ASSERT_TRUE(Connect(client, pair, ServerId::A));
  ASSERT_TRUE(pair.WaitForOpenLinks(ServerId::A, 1, 3s));
  pair.ResetLinks(ServerId::A);
  // Read comes back empty both when time runs out and when the link ends; PeerClosed tells the two
  // apart.
  EXPECT_FALSE(client.Read(3s));
  EXPECT_TRUE(client.PeerClosed());
  EXPECT_EQ(pair.OpenLinks(ServerId::A), 0u);

  pair.GoDown(ServerId::A);
  // Without waiting for the change to take effect, the connect below could still find the port
  // listening.
  pair.Sync();
  std::string error;
  EXPECT_FALSE(client.Connect("127.0.0.1", pair.Port(ServerId::A), true, pair.CaFile(), error));
  EXPECT_NE(error.find("refused"), std::string::npos) << error;

  pair.ComeBack(ServerId::A);
  pair.Sync();
  EXPECT_TRUE(Connect(client, pair, ServerId::A));
  EXPECT_TRUE(pair.WaitForOpenLinks(ServerId::A, 1, 3s));
}

TEST(FakeServerPairTest, SendsEveryKindOfFrameAndRecordsWhatArrives) {
  tools_test::ScratchFolder folder("pair");
  PairOptions options = LoopbackOptions(folder);
  // The plain reads below take the frames in the order they were sent, so no idle message may come
  // in between.
  options.idleInterval = 0ms;
  FakeServerPair pair(options);
  pair.Start();
  LinkClient client;
  ASSERT_TRUE(Connect(client, pair, ServerId::A));
  ASSERT_TRUE(pair.WaitForOpenLinks(ServerId::A, 1, 3s));

  pair.SendBinary(ServerId::A, {1, 2, 3});
  // The zero byte ends a text frame, so {x arrives as a complete frame that is not JSON, and the
  // frame after it is still found.
  pair.SendRaw(ServerId::A, {'{', 'x', 0});
  pair.SendOversized(ServerId::A, 100000);
  pair.Post(ServerId::A, {{"msg", "no_such_type"}});
  auto frame = client.Read(3s);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->kind, DecodedFrame::Kind::Binary);
  EXPECT_EQ(frame->attachment, (Bytes{1, 2, 3}));
  frame = client.Read(3s);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->kind, DecodedFrame::Kind::BadJson);
  frame = client.Read(3s);
  ASSERT_TRUE(frame);
  EXPECT_GT(frame->text.size(), 100000u);
  EXPECT_TRUE(client.ReadMessage("no_such_type", 3s));

  // From the client: a binary frame, a broken text, a message with an attachment, half a frame.
  Bytes stream = EncodeBinaryFrame({9, 8});
  const std::string broken = "{broken";
  stream.insert(stream.end(), broken.begin(), broken.end());
  // Ends the broken text, which would otherwise swallow the start of the message that follows.
  stream.push_back(0);
  const Bytes withAttachment = EncodeJsonFrame({{"msg", "att_test"}, {"msg_id", 3}}, {7, 7, 7});
  stream.insert(stream.end(), withAttachment.begin(), withAttachment.end());
  const std::string half = R"({"msg":"log)";
  // No zero byte follows, so the link closes in the middle of this frame; that shows in the note
  // of the closed record and adds no entry of its own to the list below.
  stream.insert(stream.end(), half.begin(), half.end());
  ASSERT_TRUE(client.Send(stream));
  // This is the last whole frame sent: once it is recorded, the frames before it have been handled
  // too, and the client can close.
  ASSERT_TRUE(pair.WaitForMessage(ServerId::A, "att_test", 3s));
  client.Close();
  const auto closed = pair.WaitFor(ServerId::A, [](const LinkRecord& r) { return r.kind == LinkRecord::Kind::Closed; }, 3s);
  ASSERT_TRUE(closed);
  EXPECT_NE(closed->note.find("inside a frame"), std::string::npos) << closed->note;

  std::vector<std::string> seen;
  for (const LinkRecord& record : pair.Records(ServerId::A)) {
    // Makes a label of kind, type and payload size, leaving out the parts that are empty: the
    // message with three attachment bytes reads json:att_test+3, the frame of two bytes binary+2.
    if (record.received) seen.push_back(KindName(record.kind) + std::string(record.Type().empty() ? "" : ":" + record.Type()) +
                                        (record.payload.empty() ? "" : "+" + std::to_string(record.payload.size())));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"connected", "binary+2", "bad-json", "json:att_test+3", "closed"}));
}

TEST(FakeServerPairTest, PrintsOneLinePerMessage) {
  tools_test::ScratchFolder folder("pair");
  PairOptions options = LoopbackOptions(folder, false);
  // The lines and their mutex are declared before the pair and so destroyed after it: the sink
  // refers to both and may be called while the pair shuts down.
  std::vector<std::string> lines;
  std::mutex mutex;
  options.lineSink = [&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  };
  FakeServerPair pair(options);
  pair.Start();
  LinkClient client;
  ASSERT_TRUE(Connect(client, pair, ServerId::B, 0, false));
  ASSERT_TRUE(client.SendMessage({{"msg", "login"}, {"msg_id", 1}}));
  ASSERT_TRUE(client.SendMessage({{"msg", "idle"}, {"msg_id", 2}}));
  ASSERT_TRUE(client.SendMessage({{"msg", "connections_state"}, {"msg_id", 3}}));
  ASSERT_TRUE(pair.WaitForMessage(ServerId::B, "connections_state", 3s));
  // Declared after the pair, the lock is released before the pair is destroyed, so a line printed
  // during shutdown cannot wait on it for ever.
  std::lock_guard lock(mutex);
  // The client connected and sent three messages, yet three lines are due: the connection, login
  // and connections_state. The idle message sent between them prints nothing.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d\d:\d\d:\d\d\.\d{3} B0 connected: TCP from 127\.0\.0\.1:\d+)"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(.* B0 <== login \{"msg":"login","msg_id":1\})"))) << lines[1];
  EXPECT_NE(lines[2].find("<== connections_state"), std::string::npos);
}

}  // namespace
}  // namespace fake_servers
