// Scripts of the fake server pair: parsing, rules that answer messages, timed steps, and the
// program run by hand with a script.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "fake_server_pair.h"
#include "link_client.h"
#include "script.h"
#include "scratch_folder.h"
#include "support/wait_for.h"

namespace fake_servers {
namespace {

using namespace std::chrono_literals;

// Takes scripts from JSON text to observable behaviour in three stages. The first checks the
// parsed options, rules and steps, and the texts that parsing must refuse. The second runs a
// parsed script in this process: records go from the pair through its record handler to the
// runner, which answers by the rules, while the timed steps take one server down and up again. The
// third starts the built program as a child process and talks to it over TLS. Servers that clients
// connect to use port 0, so the real port is learned only after the start.
TEST(FakeServersScriptTest, ParsesServersRulesAndSteps) {
  const Script script = ParseScript(nlohmann::json::parse(R"({
    "servers": {"A": {"addresses": ["127.0.0.1", "127.0.0.2"], "port": 0, "tls": false},
                "B": {"cert": "expired", "link_certs": ["good", "none"]}},
    "rtp": {"rtp-port": 6000, "streaming-protocol": "RtpOverTcp", "rtp-delay": 80},
    "on": [{"msg": "login", "server": "A", "times": 1, "do": ["server_mode", {"send": "connect", "link": 1}]}],
    "steps": [{"at_ms": 500, "server": "B", "do": "reset"}, {"at_ms": 100, "do": {"wait_ms": 5}}],
    "duration_ms": 2000
  })"));
  EXPECT_EQ(script.options.a.addresses, (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
  EXPECT_FALSE(script.options.a.tls);
  // The script gives B neither addresses nor a port, so this and the next check pin the defaults.
  EXPECT_EQ(script.options.b.addresses, (std::vector<std::string>{"127.0.0.3"}));
  EXPECT_EQ(script.options.b.port, 15352);
  EXPECT_EQ(script.options.b.cert, CertKind::Expired);
  EXPECT_EQ(script.options.b.linkCerts, (std::vector<CertKind>{CertKind::Good, CertKind::None}));
  EXPECT_EQ(script.options.rtp.rtpPort, 6000);
  EXPECT_EQ(script.options.rtp.streamingProtocol, "RtpOverTcp");
  // A receive delay is offered only when given.
  const nlohmann::json connect = MakeServerMessage("connect", ServerId::A, script.options.rtp);
  // value() falls back to 0 for a missing key, so an absent delay fails the comparison instead of
  // throwing.
  EXPECT_EQ(connect.value("rtp-delay", 0), 80);
  EXPECT_FALSE(connect.contains("rtp-delay-max"));
  ASSERT_EQ(script.rules.size(), 1u);
  EXPECT_EQ(script.rules[0].times, 1u);
  // "do" takes one action or an array. An action is a bare name, or an object whose other keys are
  // its parameters, as "link" is for "send".
  ASSERT_EQ(script.rules[0].actions.size(), 2u);
  EXPECT_EQ(script.rules[0].actions[1].link, 1);
  ASSERT_EQ(script.steps.size(), 2u);
  // The script lists 500 ms before 100 ms. After sorting, index 0 is the wait at 100 ms and index
  // 1 is B's reset.
  EXPECT_EQ(script.steps[0].at, 100ms) << "steps in time order";
  EXPECT_EQ(script.steps[1].server, ServerId::B);
  EXPECT_EQ(script.duration, 2000ms);

  // Each text breaks one rule: unknown server, unknown certificate kind, link certificate that is
  // no string, unknown action, unknown top-level key, empty address list.
  for (const char* bad : {R"({"servers": {"C": {}}})", R"({"servers": {"A": {"cert": "odd"}}})",
                          R"({"servers": {"A": {"link_certs": ["good", 1]}}})",
                          R"({"on": [{"msg": "login", "do": {"dance": 1}}]})", R"({"surprise": 1})",
                          R"({"servers": {"A": {"addresses": []}}})"}) {
    // The JSON library's own exceptions do not derive from std::runtime_error, so one that escaped
    // from the parser would fail here.
    EXPECT_THROW(ParseScript(nlohmann::json::parse(bad)), std::runtime_error) << bad;
  }
}

TEST(FakeServersScriptTest, RulesAnswerAndStepsRunOnTime) {
  tools_test::ScratchFolder folder("script");
  Script script = ParseScript(nlohmann::json::parse(R"({
    "servers": {"A": {"addresses": ["127.0.0.1"], "port": 0, "tls": false},
                "B": {"addresses": ["127.0.0.3"], "port": 0, "tls": false}},
    "idle_ms": 0,
    "on": [{"msg": "login", "times": 1, "do": ["server_mode", "connect"]},
           {"msg": "get_state", "do": {"reply": {"msg": "ok", "extra": 1}}}],
    "steps": [{"at_ms": 400, "server": "B", "do": ["down", {"wait_ms": 300}, "up"]}]
  })"));
  FakeServerPair pair(script.options);
  ScriptRunner runner(pair, script.rules, script.steps);
  // The handler refers to `runner`, so it can be set only once that exists, and it is set before
  // Start so that no record arrives without a handler.
  pair.SetRecordHandler([&runner](const LinkRecord& record) { runner.OnRecord(record); });
  pair.Start();
  runner.Start();

  LinkClient client;
  std::string error;
  ASSERT_TRUE(client.Connect("127.0.0.1", pair.Port(ServerId::A), false, {}, error)) << error;
  ASSERT_TRUE(client.SendMessage({{"msg", "login"}, {"msg_id", 1}}));
  // One login must bring both actions of the rule, in the order in which the script lists them.
  const auto mode = client.Read(3s);
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->message["msg"], "server_mode");
  EXPECT_EQ(mode->message["RedundancyRole"], 0);
  const auto connect = client.Read(3s);
  ASSERT_TRUE(connect);
  EXPECT_EQ(connect->message["msg"], "connect");
  // Sent ahead of the request on purpose: if the rule fired again, the next Read would return
  // "server_mode" instead of "ok".
  ASSERT_TRUE(client.SendMessage({{"msg", "login"}, {"msg_id", 2}}));
  ASSERT_TRUE(client.SendMessage({{"msg", "get_state"}, {"msg_id", 77}, {"req", 1}}));
  const auto reply = client.Read(3s);
  ASSERT_TRUE(reply) << "the second login gets no answer (times 1), the request its reply";
  EXPECT_EQ(reply->message["msg"], "ok");
  // The script's reply has no ack_msg_id, so the runner must take it from the request being
  // answered.
  EXPECT_EQ(reply->message["ack_msg_id"], 77);
  EXPECT_EQ(reply->message["extra"], 1);

  // B is down from 400 ms to 700 ms after the start.
  LinkClient b;
  bool refused = false;
  // A connect at every look, until the script is through.
  test_support::WaitFor(
      [&] {
        // |= has no short circuit: a connect is tried at every look, and one refusal is enough to
        // keep the flag set.
        refused |= !b.Connect("127.0.0.3", pair.Port(ServerId::B), false, {}, error);
        b.Close();
        return runner.StepsDone();
      },
      3s);
  EXPECT_TRUE(refused);
  pair.Sync();
  EXPECT_TRUE(b.Connect("127.0.0.3", pair.Port(ServerId::B), false, {}, error)) << error;
  // The pair hands every record to `runner` until it stops, and `runner` goes before it.
  runner.Stop();
  pair.Stop();
}

TEST(FakeServersScriptTest, ProgramServesAScriptAndPrintsWhatArrives) {
  tools_test::ScratchFolder folder("program");
  const std::filesystem::path scriptFile = folder.Path() / "script.json";
  // Every port a free one, the RTP port too: another run of the program may hold the default.
  std::ofstream(scriptFile) << R"({"servers": {"A": {"port": 0}, "B": {"port": 0}}, "rtp": {"rtp-port": 0},
                                   "duration_ms": 1500})";
  // The login rule comes from the command line and the servers from the file, so the run shows
  // that both take effect together.
  const std::string command = std::string(FAKE_SERVERS_PROGRAM) + " --script " + scriptFile.string() +
                              " --on login=server_mode,connect --app-folder " + (folder.Path() / "app").string();
  FILE* program = popen(command.c_str(), "r");
  ASSERT_NE(program, nullptr);
  std::string output;
  char line[4096];
  uint16_t port = 0;
  // The port is tested first, so no further read can block once it is known. If the program ends
  // early, fgets returns null and the assert below shows the output so far.
  while (port == 0 && fgets(line, sizeof line, program)) {
    output += line;
    unsigned parsed = 0;
    if (std::sscanf(line, "server A: 127.0.0.1:%u TLS", &parsed) == 1) port = static_cast<uint16_t>(parsed);
  }
  ASSERT_NE(port, 0) << output;
  // The test never writes this file: the program puts it under its app folder, and the client uses
  // it to check the server's certificate.
  const std::filesystem::path trust = folder.Path() / "app" / "certs" / "json" / "ca.pem";
  LinkClient client;
  std::string error;
  ASSERT_TRUE(client.Connect("127.0.0.1", port, true, trust, error)) << error;
  ASSERT_TRUE(client.SendMessage({{"msg", "login"}, {"msg_id", 1}, {"peer-id", "X"}}));
  EXPECT_TRUE(client.ReadMessage("server_mode", 3s));
  EXPECT_TRUE(client.ReadMessage("connect", 3s));
  while (fgets(line, sizeof line, program)) output += line;
  // The loop above reads until the program closes its output, which it does by itself after
  // duration_ms. pclose then waits for it, and 0 means a normal exit with code 0.
  EXPECT_EQ(pclose(program), 0) << output;
  EXPECT_NE(output.find("server B: 127.0.0.3:"), std::string::npos) << output;
  // The JSON library keeps object keys sorted, so the text is the same whatever order the sender
  // built the message in.
  EXPECT_NE(output.find(R"(A0 <== login {"msg":"login","msg_id":1,"peer-id":"X"})"), std::string::npos) << output;
  EXPECT_NE(output.find("A0 ==> connect"), std::string::npos) << output;
}

}  // namespace
}  // namespace fake_servers
