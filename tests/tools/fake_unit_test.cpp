// The fake network audio unit against raw sockets and the wire format alone: it acknowledges,
// answers from its state table, applies set_* requests, resends and gives up its own messages,
// reassembles split ones, streams routed inputs as RTP, records its outputs, answers discovery,
// and plays the faults a test scripts.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_unit.h"
#include "net/rtp/rtp_payload_types.h"
#include "support/wait_for.h"

namespace fake_unit {
namespace {

using namespace std::chrono_literals;

// A controller on a raw socket.
class Controller {
 public:
  // Port 0 lets the system choose a free port. `unit` is only the default destination: Receive
  // takes datagrams from any sender.
  explicit Controller(const Endpoint& unit) : _unit(unit), _socket("127.0.0.1", 0) {}

  const Endpoint& Local() const { return _socket.Local(); }
  // Numbers a message only when it has no msg_id, counting from 1, and returns the id so that a
  // test can match it with an ack_msg_id. Ids given by the caller do not move the counter. The
  // message is a copy, so the caller's own stays without the id.
  uint32_t Send(nlohmann::json message, const Bytes& attachment = {}, std::optional<Endpoint> to = {}) {
    if (!message.contains("msg_id")) message["msg_id"] = _nextId++;
    _socket.SendTo(to.value_or(_unit), EncodeDatagram(message, attachment));
    return message["msg_id"];
  }
  // The next datagram as a message and its sender.
  std::optional<std::pair<Datagram, Endpoint>> Receive(std::chrono::milliseconds timeout = 2s) {
    // A timeout and a datagram that does not decode both come back as nullopt, so an empty result
    // alone does not prove silence on the wire.
    const auto datagram = _socket.Receive(timeout);
    if (!datagram) return std::nullopt;
    auto decoded = DecodeDatagram(datagram->bytes.data(), datagram->bytes.size());
    if (!decoded) return std::nullopt;
    return std::make_pair(std::move(*decoded), datagram->from);
  }
  // The next message that is not an "ack", acknowledged unless told not to.
  std::optional<nlohmann::json> Answer(bool acknowledge = true, std::chrono::milliseconds timeout = 2s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      // Waits only for the time that is left, so a run of acks cannot stretch the call beyond its
      // timeout.
      auto heard = Receive(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
      if (!heard) return std::nullopt;
      if (heard->first.message["msg"] == "ack") continue;
      // The ack goes to the address the message came from, which need not be the unit's control
      // port. It also uses up one id of the controller's counter.
      if (acknowledge) Send({{"msg", "ack"}, {"ack_msg_id", heard->first.message["msg_id"]}}, {}, heard->second);
      return heard->first.message;
    }
    return std::nullopt;
  }

 private:
  Endpoint _unit;
  UdpEndpoint _socket;
  uint32_t _nextId = 1;
};

FakeUnitOptions OnLoopback(const std::string& address = "127.0.1.2") {
  FakeUnitOptions options;
  options.address = address;
  options.controlPort = 0;
  return options;
}

TEST(FakeUnitTest, AcknowledgesAnswersFromItsStateAndAppliesWhatIsSet) {
  FakeUnitOptions options = OnLoopback();
  options.description.unitType = "KM480";
  options.description.inputs = 2;
  FakeUnit unit(options);
  unit.Start();
  Controller controller(unit.ControlEndpoint());
  const uint32_t request = controller.Send({{"msg", "get_dev_info"}});
  // Receive, not Answer: the ack itself is under test here and must come before the reply, while
  // Answer would skip it.
  auto ack = controller.Receive();
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(ack->first.message["msg"], "ack");
  EXPECT_EQ(ack->first.message["ack_msg_id"], request);
  auto info = controller.Answer();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ((*info)["msg"], "dev_info");
  EXPECT_EQ((*info)["unit_type"], "KM480");
  EXPECT_EQ((*info)["inputs"], 2);
  EXPECT_EQ((*info)["rtp_port"], unit.RtpPort());

  // The list has one entry for a unit with two inputs. Only input 0 changes, and the state below
  // must still show two.
  controller.Send({{"msg", "set_state"}, {"device_freq", 44100}, {"inputs", {{{"select", "aes"}, {"gain", "-10dBu"}}}}});
  controller.Send({{"msg", "set_fm_freq"}, {"freq", {98000, 99000}}});
  controller.Send({{"msg", "set_bypass"}, {"bypass", "on"}});
  // The acks of the three set requests are still unread at this point. Answer skips them, which
  // works because a set request brings no other reply.
  controller.Send({{"msg", "get_state"}});
  auto state = controller.Answer();
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ((*state)["device_freq"], 44100);
  EXPECT_EQ((*state)["inputs"][0]["select"], "aes");
  EXPECT_EQ((*state)["inputs"][0]["gain"], "-10dBu");
  EXPECT_EQ((*state)["inputs"].size(), 2u);
  controller.Send({{"msg", "get_fm_freq"}});
  auto freq = controller.Answer();
  ASSERT_TRUE(freq.has_value());
  EXPECT_EQ((*freq)["freq"], nlohmann::json({98000, 99000}));
  controller.Send({{"msg", "get_bypass"}});
  auto bypass = controller.Answer();
  ASSERT_TRUE(bypass.has_value());
  EXPECT_EQ((*bypass)["bypass"], "on");
  // On the wire the value is the text "on", in the unit's own state a bool. Both must have
  // followed the request.
  EXPECT_TRUE(unit.State().bypass);
}

// The first transmission counts as one of the three, and each carries the same msg_id, so a
// receiver can tell a resend from a new message.
TEST(FakeUnitTest, ResendsItsOwnMessageUntilAcknowledgedAndGivesUpAfterThreeTries) {
  FakeUnitOptions options = OnLoopback();
  options.resendAfter = 50ms;
  FakeUnit unit(options);
  unit.Start();
  Controller controller(unit.ControlEndpoint());
  controller.Send({{"msg", "ping"}});  // makes it the unit's controller
  // The ack proves that the unit has handled the ping and knows its controller. Without this wait
  // SendGetTime could run before there is anyone to send to.
  ASSERT_TRUE(controller.Receive().has_value());
  const uint32_t id = unit.SendGetTime();
  ASSERT_NE(id, 0u);
  for (int transmission = 0; transmission < 3; ++transmission) {
    // Leaves the message unacknowledged, which is what makes the unit send it again.
    auto heard = controller.Answer(false);
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ((*heard)["msg"], "get_time");
    EXPECT_EQ((*heard)["msg_id"], id);
  }
  // Giving up puts nothing on the wire that the controller could read, so the test looks for it in
  // the unit's records.
  EXPECT_TRUE(unit.WaitFor([](const UnitRecord& r) { return r.kind == UnitRecord::Kind::GaveUp; }, 2s).has_value());
  // The next one goes out once this is acknowledged.
  const uint32_t state = unit.SendState();
  auto heard = controller.Answer(true);
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ((*heard)["msg_id"], state);
  std::this_thread::sleep_for(150ms);  // real time: an acknowledged message is not resent
  // 150 ms is three resend intervals of 50 ms, so a wrong resend would already be waiting in the
  // socket and a short timeout is enough.
  EXPECT_FALSE(controller.Receive(10ms).has_value());
}

// Goes both ways: first the controller splits by hand and the unit joins, then the unit splits and
// the controller checks the parts.
TEST(FakeUnitTest, SplitMessagesAreSplitAndPutTogetherAsTheWireFormatSays) {
  FakeUnit unit(OnLoopback());
  unit.Start();
  Controller controller(unit.ControlEndpoint());
  Bytes bytes(2700);
  // The cast keeps the low eight bits: byte 19 is 247, byte 20 is 260 - 256 = 4.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
  // The leader announces the total size in "att" but carries no bytes itself. The parts point back
  // to it through leader_id.
  const uint32_t id = controller.Send({{"msg", "get_time"}, {"att", bytes.size()}});
  // The parts bring their own ids, well clear of the controller's counter, which has only used 1
  // so far.
  uint32_t partId = 100;
  for (size_t part = 0; part < 3; ++part) {
    const size_t begin = part * kPartSize;
    // The last part is shorter than the others, so its end is capped at the size of the whole.
    const size_t end = std::min(bytes.size(), begin + kPartSize);
    controller.Send({{"msg", "attach"}, {"msg_id", partId++}, {"leader_id", id}, {"seg_count", 3}, {"seg_number", part}},
                    Bytes(bytes.begin() + static_cast<long>(begin), bytes.begin() + static_cast<long>(end)));
  }
  auto whole = unit.WaitForMessage("get_time", 2s);
  ASSERT_TRUE(whole.has_value());
  // Only the joined attachment is compared: order, length and every byte must match what was cut
  // up.
  EXPECT_EQ(whole->attachment, bytes);

  // The unit gets the attachment in one piece and does the splitting itself.
  const uint32_t sent = unit.Send({{"msg", "get_time"}}, bytes);
  auto leader = controller.Answer();
  ASSERT_TRUE(leader.has_value());
  EXPECT_EQ((*leader)["msg_id"], sent);
  EXPECT_EQ((*leader)["att"], bytes.size());
  for (int part = 0; part < 3; ++part) {
    // Acknowledges each part as it is read, since an unacknowledged one would be sent again and
    // could turn up in place of the next.
    auto heard = controller.Answer();
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ((*heard)["msg"], "attach");
    EXPECT_EQ((*heard)["leader_id"], sent);
    EXPECT_EQ((*heard)["seg_number"], part);
  }
}

TEST(FakeUnitTest, StreamsARoutedInputAsRtpAndRecordsWhatArrivesOnItsOutputs) {
  FakeUnitOptions options = OnLoopback();
  options.description.inputs = 2;
  options.description.outputs = 2;
  FakeUnit unit(options);
  unit.Start();
  Controller controller(unit.ControlEndpoint());
  UdpEndpoint receiver("127.0.0.1", 0);
  // The position in the list is the input: input 0 stays off, and input 1 streams to the
  // receiver's address and port.
  controller.Send({{"msg", "set_inputs"}, {"inputs", {"off", receiver.Local().ToString()}}});
  std::vector<std::vector<uint8_t>> packets;
  const auto start = std::chrono::steady_clock::now();
  while (packets.size() < 50) {
    auto datagram = receiver.Receive(1s);
    ASSERT_TRUE(datagram.has_value());
    packets.push_back(datagram->bytes);
  }
  const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // From the first packet to the fiftieth there are 49 gaps of 4 ms, 196 ms in all. The lower
  // bound leaves room for packets that catch up after a delay.
  EXPECT_GT(elapsed, 150.0);  // 50 packets of 4 ms: paced, not sent in one burst
  for (size_t i = 0; i < packets.size(); ++i) {
    ASSERT_EQ(packets[i].size(), kRtpPacketBytes);
    rtp_peer::RtpHeader header;
    ASSERT_TRUE(rtp_peer::ReadRtpHeader(packets[i].data(), packets[i].size(), header));
    EXPECT_EQ(header.payloadType, Network::kPayloadTypePcm24Stereo48kProtocol0);
    EXPECT_TRUE(header.marker);
    // Both counters start at 0 with the stream. The timestamp counts sample frames and the
    // sequence counts packets, so packet 3 has sequence 3 and timestamp 3 * kFrameSamples. A lost
    // or reordered packet fails here.
    EXPECT_EQ(header.timestamp, i * kFrameSamples);
    EXPECT_EQ(static_cast<uint16_t>(header.sequence), static_cast<uint16_t>(i));
    const std::vector<int32_t> samples = DecodePcm24(packets[i].data() + rtp_peer::kRtpHeaderBytes, packets[i].size() - 12);
    ASSERT_EQ(samples.size(), kFrameSamples * kStreamChannels);
    // Looks at every 37th sample frame only, which still spreads the checks over the whole packet.
    for (uint32_t frame = 0; frame < kFrameSamples; frame += 37) {
      // Samples are interleaved, so channel 0 is at frame * 2 and channel 1 next to it. The
      // expected value depends on input, channel and the running position, so the signal must
      // continue across packets and not start again in each.
      EXPECT_EQ(samples[frame * 2], SignalSample(1, 0, header.timestamp + frame));
      EXPECT_EQ(samples[frame * 2 + 1], SignalSample(1, 1, header.timestamp + frame));
    }
  }
  EXPECT_EQ(unit.RtpPacketsSent(0), 0u);
  EXPECT_EQ(unit.RtpTarget(1), receiver.Local());

  // Output 1 listens at rtp_port + 2.
  UdpEndpoint sender("127.0.0.1", 0);
  // A first byte of 0x80 has 10 as its top two bits, which is RTP version 2, so this packet reads
  // as a proper header with payload behind it.
  sender.SendTo({"127.0.1.2", static_cast<uint16_t>(unit.RtpPort() + 2)}, Bytes(kRtpPacketBytes, 0x80));
  // Five bytes cannot hold the 12-byte header. The unit must record the packet all the same, with
  // version 0, and not drop it.
  sender.SendTo({"127.0.1.2", static_cast<uint16_t>(unit.RtpPort() + 2)}, Bytes(5, 1));
  // Arrivals are recorded in the background. The result of the wait is not used because the size
  // check below reports a shortfall.
  test_support::WaitFor([&] { return unit.RtpArrivals(1).size() >= 2; }, 5s);
  const std::vector<RtpArrival> arrivals = unit.RtpArrivals(1);
  ASSERT_EQ(arrivals.size(), 2u);
  EXPECT_EQ(arrivals[0].header.version, 2);
  EXPECT_EQ(arrivals[0].payload.size(), kRtpPacketBytes - 12);
  EXPECT_EQ(arrivals[1].header.version, 0);
  EXPECT_EQ(arrivals[0].from, sender.Local());
  EXPECT_TRUE(unit.RtpArrivals(0).empty());

  // "off" stops the stream.
  controller.Send({{"msg", "set_inputs"}, {"inputs", {"off", "off"}}});
  // The earlier set_inputs had an address as its second entry, so this matches the new request
  // only. Waiting for it keeps the drain below from starting while the old route still holds.
  ASSERT_TRUE(unit.WaitFor([](const UnitRecord& r) { return r.Type() == "set_inputs" && r.message["inputs"][1] == "off"; }, 2s));
  // Takes out the packets sent before the stop. A pause of 50 ms is more than twelve packet times,
  // so it cannot be an ordinary gap in the stream.
  while (receiver.Receive(50ms)) {
  }
  EXPECT_FALSE(receiver.Receive(50ms).has_value());
}

// `marker` is an output. Audio protocol 1 gives the Protocol0 types with the marker set, 2 and 3
// the other types with it clear. It is true after the first call, so the later false values show
// that the function writes it each time.
TEST(FakeUnitTest, PayloadTypesFollowTheRateAndTheAudioProtocol) {
  bool marker = false;
  EXPECT_EQ(UnitPayloadType(44100, 1, marker), Network::kPayloadTypePcm24Stereo44k1Protocol0);
  EXPECT_TRUE(marker);
  EXPECT_EQ(UnitPayloadType(48000, 2, marker), Network::kPayloadTypePcm24Stereo48k);
  EXPECT_FALSE(marker);
  EXPECT_EQ(UnitPayloadType(44100, 3, marker), Network::kPayloadTypePcm24Stereo44k1);
  EXPECT_FALSE(marker);
}

TEST(FakeUnitTest, AnswersDevFindOnItsDiscoveryPort) {
  FakeUnitOptions options = OnLoopback("127.0.1.4");
  options.discovery = true;
  options.discoveryPort = 0;
  options.description.unitType = "KM4";
  FakeUnit unit(options);
  unit.Start();
  Controller finder(unit.DiscoveryEndpoint());
  finder.Send({{"msg", "dev_find"}});
  auto heard = finder.Receive();
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ(heard->first.message["msg"], "ack");
  // Receive leaves the dev_info unacknowledged, and the second datagram must be the answer itself.
  auto info = finder.Receive();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->first.message["msg"], "dev_info");
  EXPECT_EQ(info->first.message["unit_type"], "KM4");
  // The answer must come from the port that was asked, not from the control port.
  EXPECT_EQ(info->second, unit.DiscoveryEndpoint());
}

TEST(FakeUnitTest, PlaysTheScriptedFaults) {
  FakeUnitOptions options = OnLoopback();
  // Both lists count from 1. The first request is dropped before it is acknowledged, so the second
  // request brings the unit's first ack, and that is the one dropAcks takes.
  options.faults.dropReceived = {1};
  options.faults.dropAcks = {1};
  options.faults.unitType = "KM999";
  options.faults.listSizeDelta = {{"freq", -1}, {"snr", 2}};
  options.resendAfter = 50ms;
  FakeUnit unit(options);
  unit.Start();
  Controller controller(unit.ControlEndpoint());
  controller.Send({{"msg", "get_dev_info"}});  // dropped: no ack, no answer
  EXPECT_FALSE(controller.Receive(100ms).has_value());
  controller.Send({{"msg", "get_dev_info"}});  // its ack is dropped, its answer is not
  // Receive instead of Answer, so that an ack which slipped through would show up here and fail
  // the type check.
  auto info = controller.Receive();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->first.message["unit_type"], "KM999");
  // Acknowledged by hand, or the unit would send the dev_info again after 50 ms and the next
  // Answer could pick it up.
  controller.Send({{"msg", "ack"}, {"ack_msg_id", info->first.message["msg_id"]}});
  controller.Send({{"msg", "get_fm_freq"}});
  auto freq = controller.Answer();
  ASSERT_TRUE(freq.has_value());
  EXPECT_TRUE((*freq)["freq"].empty());  // one tuner, one entry fewer
  controller.Send({{"msg", "get_fm_quality"}});
  auto quality = controller.Answer();
  ASSERT_TRUE(quality.has_value());
  // Only the lists named in listSizeDelta change length: "rssi" keeps its one entry for the one
  // tuner, while "snr" grows to 1 + 2 = 3.
  EXPECT_EQ((*quality)["rssi"].size(), 1u);
  EXPECT_EQ((*quality)["snr"].size(), 3u);

  UnitFaults faults;
  faults.neverAck = true;
  faults.duplicateSends = true;
  faults.sendDelay = 100ms;
  faults.replyFrom = ReplyFrom::OtherPort;
  // Swaps the faults while the unit is running, with the same controller and socket.
  unit.SetFaults(faults);
  const auto sent = std::chrono::steady_clock::now();
  controller.Send({{"msg", "get_bypass"}});
  auto first = controller.Receive();
  ASSERT_TRUE(first.has_value());
  // The clock starts before the request goes out, so the measured time includes the whole 100 ms
  // delay. 90 ms leaves some slack for timers.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 90ms);
  // With acks switched off, the first datagram heard is already the answer.
  EXPECT_EQ(first->first.message["msg"], "bypass");
  EXPECT_EQ(first->second.address, "127.0.1.2");
  EXPECT_NE(first->second, unit.ControlEndpoint());
  auto second = controller.Receive();
  ASSERT_TRUE(second.has_value());
  // The copy keeps its msg_id, so a receiver can recognise it as a repeat.
  EXPECT_EQ(second->first.message["msg_id"], first->first.message["msg_id"]);
}

}  // namespace
}  // namespace fake_unit
