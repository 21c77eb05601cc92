// The built program under a hostile but authenticated server: `trevanna -runapp` streams to the
// fake server A, which then sends values no stream can run with (receive delays of 2^31 - 1, a
// rate of 2^32 - 1, Opus with an empty description, a 2^32 - 1 delay maximum, packets over
// RtpOverTcp larger than the link's binary frame, and a table of every number at the edges of
// its reader). The program refuses each with its line, stays up,
// answers "get_metrics", streams on to A as before, grows by less than 64 MiB, stops on SIGTERM
// within 2 s and closes its TLS links with close_notify.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_server_pair.h"
#include "rtp_side.h"
#include "support/peak_memory.h"
#include "support/program_folder.h"
#include "support/streaming_program.h"
#include "support/wait_for.h"
#include "support/shell_process.h"

namespace {

using namespace std::chrono_literals;
using fake_servers::LinkRecord;
using fake_servers::ServerId;
using shell_test::ProgramFolder;
using shell_test::ShellProcess;
using test_support::WaitFor;

nlohmann::json SetupWith(const nlohmann::json& values) {
  nlohmann::json message = {{"msg", "setup"}};
  message.update(values);
  return message;
}

class ProgramServerValues : public ::testing::Test {
 protected:
  // The program streaming to A, and what A has received by then.
  void Start() {
    _run.Start();
    if (HasFatalFailure()) return;
    _before = Received();
    _peakBefore = test_support::ProcessStatusBytes(_program->Pid(), "VmHWM");
  }

  nlohmann::json Received() const { return _side->Verdict(ServerId::A)["received"]; }

  // A's connect with another rate, so that it would be applied, and the values of a case.
  nlohmann::json ConnectWith(const nlohmann::json& values) const {
    nlohmann::json message = fake_servers::MakeServerMessage("connect", ServerId::A, _pair->Offer());
    message["sampling-rate"] = 16000;
    message.update(values);
    return message;
  }

  // Posts the messages from A, then waits until the program logged `refusals` refusals.
  void Send(const std::vector<nlohmann::json>& messages, size_t refusals) {
    for (const nlohmann::json& message : messages) _pair->Post(ServerId::A, message);
    EXPECT_TRUE(WaitFor([&] { return Refusals() >= refusals; }, 10s)) << Refusals() << "\n" << _folder.LogText();
  }

  // The refusals logged: a line about once a second for each type of message, which counts
  // those left out since the one before.
  size_t Refusals() const {
    const std::string log = _folder.LogText();
    size_t count = 0;
    for (size_t at = log.find(": refused"); at != std::string::npos; at = log.find(": refused", at + 1)) {
      ++count;
      const std::string rest = log.substr(at, log.find('\n', at) - at);
      const size_t more = rest.find(" more left out)");
      if (more != std::string::npos) {
        const size_t open = rest.rfind('(', more);
        count += std::stoul(rest.substr(open + 1, more - open - 1));
      }
    }
    return count;
  }

  // Up, answering "get_metrics" (after every message before it), streaming to A (as before:
  // the same payload type and packet size, when `sameStream`); then SIGTERM ends it within 2 s,
  // and A's link ends with close_notify.
  void ExpectItRunsOn(bool sameStream) {
    const size_t records = _pair->RecordCount(ServerId::A);
    _pair->PostTemplate(ServerId::A, "get_metrics");
    EXPECT_TRUE(_pair->WaitForMessage(ServerId::A, "metrics", 10s, records).has_value()) << _folder.LogText();

    const uint64_t datagrams = Received()["datagrams"].get<uint64_t>();
    EXPECT_TRUE(WaitFor([&] { return Received()["datagrams"].get<uint64_t>() >= datagrams + 50; }, 10s))
        << Received().dump();
    const nlohmann::json after = Received();
    if (sameStream) {
      EXPECT_EQ(after["wrong_payload_type"], _before["wrong_payload_type"]) << after.dump();
      EXPECT_EQ(after["bad_payload"], _before["bad_payload"]) << after.dump();
      EXPECT_EQ(after["bytes"].get<uint64_t>() * _before["datagrams"].get<uint64_t>(),
                _before["bytes"].get<uint64_t>() * after["datagrams"].get<uint64_t>())
          << after.dump();
    }

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers' own bookkeeping (freed blocks held back, shadow memory) is no growth of
    // the program's.
    const uint64_t peak = test_support::ProcessStatusBytes(_program->Pid(), "VmHWM");
    std::cout << "peak resident size: " << (_peakBefore >> 20) << " MiB before, " << (peak >> 20) << " MiB after\n";
    EXPECT_LT(peak, _peakBefore + (64u << 20));
#endif

    const size_t closing = _pair->RecordCount(ServerId::A);
    const auto signalled = std::chrono::steady_clock::now();
    _program->Signal(SIGTERM);
    const shell_test::Outcome outcome = _program->Finish(2s);
    const auto stopped = std::chrono::steady_clock::now() - signalled;
    _program.reset();
    std::cout << "SIGTERM to end: " << std::chrono::duration_cast<std::chrono::milliseconds>(stopped).count()
              << " ms\n";
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_LT(stopped, 2s);
    shell_test::ExpectNoSanitizerReport(outcome);
    const auto closed = _pair->WaitFor(
        ServerId::A, [](const LinkRecord& record) { return record.kind == LinkRecord::Kind::Closed; }, 5s, closing);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->note, "peer closed (TLS close_notify)");
  }

  shell_test::StreamingProgram _run;
  ProgramFolder& _folder = _run.folder;
  std::unique_ptr<fake_servers::FakeServerPair>& _pair = _run.pair;
  std::unique_ptr<fake_servers::RtpSide>& _side = _run.side;
  std::unique_ptr<ShellProcess>& _program = _run.program;
  nlohmann::json _before;
  uint64_t _peakBefore = 0;
};

TEST_F(ProgramServerValues, ReceiveDelaysOfTwoToTheThirtyOneAreRefused) {
  Start();
  const nlohmann::json delays = {{"rtp-delay", 2147483647}, {"rtp-delay-max", 2147483647}};
  Send({SetupWith(delays), ConnectWith(delays)}, 2);
  EXPECT_NE(_folder.LogText().find("IngestServerMessageController: connect from server A: rtp-delay-max 2147483647 "
                                   "is above 10000 ms: refused"),
            std::string::npos);
  ExpectItRunsOn(true);
}

TEST_F(ProgramServerValues, ARateOfTwoToTheThirtyTwoIsRefused) {
  Start();
  Send({ConnectWith({{"sampling-rate", 4294967295u}})}, 1);
  EXPECT_NE(_folder.LogText().find("connect from server A: sampling-rate 4294967295 is outside 8000..192000 Hz: refused"),
            std::string::npos);
  ExpectItRunsOn(true);
}

TEST_F(ProgramServerValues, OpusWithAnEmptyDescriptionIsRefused) {
  Start();
  Send({ConnectWith({{"rtp-audio-codec-type", "OPUS"}, {"rtp-audio-codec-params", nlohmann::json::object()}})}, 1);
  EXPECT_NE(_folder.LogText().find("connect from server A: rtp-audio-codec-params {"), std::string::npos);
  ExpectItRunsOn(true);
}

TEST_F(ProgramServerValues, ADelayMaximumOfTwoToTheThirtyTwoIsRefused) {
  Start();
  Send({SetupWith({{"rtp-delay-max", 4294967295u}}), ConnectWith({{"rtp-delay-max", 4294967295u}})}, 2);
  EXPECT_NE(_folder.LogText().find("setup from server A: rtp-delay-max 4294967295 is above 10000 ms: refused"),
            std::string::npos);
  ExpectItRunsOn(true);
}

// 1000 ms packets of A's 48 kHz 16-bit mono stream over RtpOverTcp: 96012 bytes each, more than
// a binary frame of the link holds, so that nothing would reach A. Refused, in a set-up and in a
// connect (at 44.1 kHz); the stream runs on over UDP as before.
TEST_F(ProgramServerValues, PacketsLargerThanTheLinksBinaryFrameAreRefusedOverRtpOverTcp) {
  Start();
  nlohmann::json values = {{"streaming-protocol", "RtpOverTcp"}, {"rtp-audio-data-length", 1000}};
  const nlohmann::json setup = SetupWith(values);
  values["sampling-rate"] = 44100;  // 88212 bytes
  Send({setup, ConnectWith(values)}, 2);
  EXPECT_NE(_folder.LogText().find("IngestServerMessageController: setup from server A: rtp-audio-data-length 1000 "
                                   "makes RTP packets of 96012 bytes over RtpOverTcp, above the link's binary frame "
                                   "of 65535: refused"),
            std::string::npos)
      << _folder.LogText();
  ExpectItRunsOn(true);
}

// Every number the ingest applies, at the edges of its reader and beyond, in a connect and in a
// set-up, and every codec with an empty and a hostile description. Texts a JSON value cannot
// hold go onto the wire as they stand: their frames are refused as they are read. The connects
// name A's own rate and port, so that only the values under test would change the stream; a
// set-up of the offer brings the stream back at the end.
TEST_F(ProgramServerValues, TheTableOfHostileValuesLeavesTheProgramRunning) {
  Start();
  const std::vector<nlohmann::json> values = {
      0, -1, 1, 2147483647, 4294967295u, 9223372036854775807LL, {{"$json", "18446744073709551615"}},
      {{"$json", "NaN"}}, {{"$json", "1e999"}}, {{"$json", "-1e999"}}, "48000"};
  const nlohmann::json connect = fake_servers::MakeServerMessage("connect", ServerId::A, _pair->Offer());
  std::vector<nlohmann::json> messages;
  for (const char* key : {"sampling-rate", "rtp-port", "redund-role", "rtp-delay", "rtp-delay-max",
                          "rtp-audio-data-length", "gain-in-0", "gain-out-0"}) {
    for (const nlohmann::json& value : values) {
      // A port or role that names another destination moves the stream, which other tests show.
      if ((std::string(key) == "rtp-port" || std::string(key) == "redund-role") && value == 1) continue;
      nlohmann::json message = connect;
      message[key] = value;
      message["max-chans"] = 1;
      messages.push_back(message);
      messages.push_back({{"msg", "setup"}, {key, value}, {"max-chans", 1}});
    }
  }
  const nlohmann::json hostile = nlohmann::json::parse(
      R"({"FrameSize":"120","MaxEncodedLength":4294967295,"Bitrate":"2147483647","Complexity":2147483647,)"
      R"("Multistream":{"Streams":4294967295,"CoupledStreams":4294967295,"ChannelMapping":[0,0,0,65535]},)"
      R"("PcmCodecType":"PCM32Float","FrameLengthMs":4294967295,"FrameSizeSamples":4294967295,)"
      R"("NoiseGateParams":{"ThresholdDb":1e300,"DelayMs":-1e300},"BitRate":4294967295,"Layer":"Layer3"})");
  for (const char* codec : {"OPUS", "CompressedPCM", "G726", "MP2", "MP3", "AAC", "AC3", "AC_OTHER", "Foo"}) {
    for (const nlohmann::json& params : {nlohmann::json::object(), hostile}) {
      nlohmann::json message = connect;
      message["rtp-audio-codec-type"] = codec;
      message["rtp-audio-codec-params"] = params;
      messages.push_back(message);
      messages.push_back({{"msg", "setup"}, {"rtp-audio-codec-type", codec}, {"rtp-audio-codec-params", params}});
    }
  }
  messages.push_back(fake_servers::MakeServerMessage("setup", ServerId::A, _pair->Offer()));
  Send(messages, 0);
  // The program answers a get_metrics after every message before it: the table is handled, and
  // the last line of each type said, once the answer comes.
  const size_t handled = _pair->RecordCount(ServerId::A);
  _pair->PostTemplate(ServerId::A, "get_metrics");
  ASSERT_TRUE(_pair->WaitForMessage(ServerId::A, "metrics", 20s, handled).has_value()) << _folder.LogText();
  // Real time: a second later one more refused set-up and connect each, whose lines count the
  // refusals left out before them.
  std::this_thread::sleep_for(1100ms);
  const nlohmann::json refused = {{"rtp-delay-max", 4294967295u}};
  Send({SetupWith(refused), ConnectWith(refused)}, 34);
  ExpectItRunsOn(false);
  const size_t refusals = Refusals();
  std::cout << "refusals: " << refusals << " of " << messages.size() + 2 << " messages\n";
  // Each refusal is counted; the gains of ±1e999 read as a wrong type, not as a refusal.
  EXPECT_GE(refusals, 34u);
}

}  // namespace
