// The RTP test peer by hand.
//   rtp_peer send --to ADDR:PORT [stream options] [--source sine[:FREQ]|index|impulse[:MS]|wav:PATH] [--seconds S]
//                 [--ppm P] [--seed N] [--loss P] [--reorder P] [--duplicate P] [--truncate P]
//                 [--garbage P] [--runt P] [--fast] [--first-sequence N] [--summary FILE]
//   rtp_peer receive --port N [--bind ADDR] [stream options] [--seconds S] [--quiet-ms MS]
//                 [--index] [--wav FILE] [--summary FILE]
// Stream options: --codec pcm16|pcm24|pcm32|float|opus|cpcm --rate HZ --channels N --packet-ms MS
//                 --version V --cpcm-samples pcm16|pcm24|pcm32|float --max-encoded BYTES --bitrate BPS

#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <string_view>

#include "rtp_receiver.h"
#include "rtp_sender.h"
#include "udp_socket.h"

namespace {

using namespace rtp_peer;

// Status 2 marks a wrong command line, apart from 1 for a failure while running.
int Usage() {
  std::cerr << "usage: rtp_peer send --to ADDR:PORT [options] | rtp_peer receive --port N [options]\n"
               "  stream: --codec pcm16|pcm24|pcm32|float|opus|cpcm --rate HZ --channels N --packet-ms MS --version V\n"
               "          --cpcm-samples CODEC --max-encoded BYTES --bitrate BPS\n"
               "  send:   --source sine[:FREQ]|index|impulse[:MS]|wav:PATH --seconds S --ppm P --seed N --fast --first-sequence N\n"
               "          --loss P --reorder P --duplicate P --truncate P --garbage P --runt P --summary FILE\n"
               "  receive: --bind ADDR --seconds S --quiet-ms MS --index --wav FILE --summary FILE\n";
  return 2;
}

// Throws for an unknown name; main turns that into a message and status 1.
Codec CodecOption(const std::string& name) {
  Codec codec;
  if (!CodecFromName(name, codec)) throw std::runtime_error(std::string("unknown codec ").append(name));
  return codec;
}

// The JSON goes to standard output in every case and to the --summary file as well when one is
// named.
void WriteSummary(const std::map<std::string, std::string>& options, const nlohmann::json& summary) {
  const std::string text = summary.dump(2);
  std::cout << text << std::endl;
  if (options.count("summary")) std::ofstream(options.at("summary")) << text << "\n";
}

}  // namespace

// Collects all options into one map first, then builds the stream format that both modes share,
// and then runs the chosen mode. Names are not checked against a list, so an unknown option is
// stored and has no effect, and a repeated one keeps its last value.
int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  std::map<std::string, std::string> options;
  for (int i = 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.size() < 3 || argument.substr(0, 2) != "--") return Usage();
    const std::string name(argument.substr(2));
    // These two are switches and take no value; any other name consumes the next argument.
    if (name == "fast" || name == "index") {
      options[name] = "1";
    } else if (i + 1 < argc) {
      // The value is taken without looking at it, so a negative number such as --ppm -50 works.
      options[name] = argv[++i];
    } else {
      return Usage();
    }
  }
  // Text that does not start with a number makes std::stod throw, so callers must stay inside the
  // try block.
  auto number = [&](const char* name, double fallback) { return options.count(name) ? std::stod(options[name]) : fallback; };
  try {
    StreamFormat format;
    if (options.count("codec")) format.codec = CodecOption(options["codec"]);
    if (options.count("cpcm-samples")) format.cpcmSampleType = CodecOption(options["cpcm-samples"]);
    // The defaults come from StreamFormat itself, so an option left out changes nothing.
    // Whole-number fields drop a fraction: --packet-ms 2.5 becomes 2.
    format.sampleRate = static_cast<uint32_t>(number("rate", format.sampleRate));
    format.channels = static_cast<uint16_t>(number("channels", format.channels));
    format.packetMs = static_cast<uint32_t>(number("packet-ms", format.packetMs));
    format.protocolVersion = static_cast<int>(number("version", format.protocolVersion));
    format.maxEncodedLength = static_cast<uint32_t>(number("max-encoded", format.maxEncodedLength));
    format.opusBitrate = static_cast<int>(number("bitrate", format.opusBitrate));

    if (mode == "send") {
      const std::string to = options["to"];
      // Splits at the last colon, so ADDR:5004 gives port 5004. A missing --to reads as an empty
      // string, has no colon, and ends in the usage text.
      const size_t colon = to.rfind(':');
      if (colon == std::string::npos) return Usage();
      const std::string address = to.substr(0, colon);
      const auto port = static_cast<uint16_t>(std::stoul(to.substr(colon + 1)));
      SenderOptions sender;
      sender.format = format;
      sender.source = options.count("source") ? options["source"] : "sine:1000";
      sender.seconds = number("seconds", 5);
      sender.ppm = number("ppm", 0);
      sender.paced = !options.count("fast");
      // Taking the SSRC from the destination port gives senders to different ports different
      // stream ids that stay the same from run to run.
      sender.ssrc = port;
      // The values are matched by position and must follow the order of the fields in
      // ImpairmentOptions.
      sender.impairment = {number("loss", 0), number("reorder", 0), number("duplicate", 0), number("truncate", 0),
                           number("garbage", 0), number("runt", 0), static_cast<uint64_t>(number("seed", 1))};
      if (options.count("first-sequence")) sender.firstSequence = static_cast<uint16_t>(number("first-sequence", 0));
      UdpSocket socket("0.0.0.0", 0);
      const SendSummary summary = RunSender(sender, [&](const Bytes& datagram) { socket.SendTo(address, port, datagram); });
      WriteSummary(options, summary.ToJson());
      return 0;
    }
    if (mode == "receive") {
      UdpSocket socket(options.count("bind") ? options["bind"] : "0.0.0.0", static_cast<uint16_t>(number("port", 5004)));
      // Printed to standard error so that standard output carries only the JSON summary.
      std::cerr << "receiving " << format.ToString() << " on port " << socket.Port() << std::endl;
      RtpReceiver receiver({format, options.count("index") > 0});
      // Seconds may be fractional: 2.5 becomes 2500 ms. Audio and summary are read only after this
      // call returns, when the callback has handed over its datagrams.
      socket.Receive(std::chrono::milliseconds(static_cast<int64_t>(number("seconds", 10) * 1000)),
                     std::chrono::milliseconds(static_cast<int64_t>(number("quiet-ms", 0))),
                     [&](const uint8_t* data, size_t size) { receiver.OnDatagram(data, size); });
      if (options.count("wav")) WriteWav(options["wav"], receiver.Audio());
      WriteSummary(options, receiver.Summary().ToJson());
      return 0;
    }
  } catch (const std::exception& error) {
    std::cerr << "rtp_peer: " << error.what() << "\n";
    return 1;
  }
  // Reached only when the mode is neither send nor receive, as both branches return or throw.
  return Usage();
}
