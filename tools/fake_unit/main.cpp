// Plays a network audio unit on loopback for a controller run by hand, and prints one line for
// every datagram it receives, sends or drops.
//   fake_unit [--address ADDR] [--port N] [--type KM210|KM480|KM4|TEXT] [--id TEXT]
//             [--inputs N] [--outputs N] [--audio-protocol N] [--control-protocol N] [--rtp-port N]
//             [--rate HZ] [--discovery [ADDR]] [--discovery-port N] [--get-time-ms N]
//             [--drop N]... [--drop-ack N]... [--never-ack] [--duplicate] [--delay-ms N]
//             [--wrong-type TEXT] [--reply-from other-port|ADDR] [--huge-att N] [--list-delta KEY=N]...
//             [--duration-ms N]
// Without options it is a KM210 with one input and one output on 127.0.1.2, control port 5000.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "fake_unit.h"

namespace {

// The signal handler only stores into this atomic, because a signal can interrupt any code and
// printing or locking there could deadlock. The wait loop in main polls it.
std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

// Gives exit code 2 so that callers can write "return Usage()" for a bad command line. A unit that
// cannot start exits with 1 instead, and a normal end with 0.
int Usage() {
  std::cerr << "usage: fake_unit [--address ADDR] [--port N] [--type MODEL] [--id TEXT] [--inputs N] [--outputs N]\n"
               "                 [--audio-protocol N] [--control-protocol N] [--rtp-port N] [--rate HZ]\n"
               "                 [--discovery [ADDR]] [--discovery-port N] [--get-time-ms N]\n"
               "                 [--drop N]... [--drop-ack N]... [--never-ack] [--duplicate] [--delay-ms N]\n"
               "                 [--wrong-type TEXT] [--reply-from other-port|ADDR] [--huge-att N]\n"
               "                 [--list-delta KEY=N]... [--duration-ms N]\n"
               "  --drop 3            ignore the 3rd datagram received\n"
               "  --list-delta freq=-1   answer fm_freq with one entry fewer than the tuners\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fake_unit::FakeUnitOptions options;
  std::chrono::milliseconds duration{0};
  // Both the mutex and the sink are declared before the unit, so they are destroyed after it. The
  // sink holds the mutex by reference and must not outlive it.
  std::mutex printing;
  options.lineSink = [&printing](const std::string& line) {
    // Each line is written and flushed under the lock, so lines from different threads cannot mix
    // and a reader on a pipe sees them at once.
    std::lock_guard<std::mutex> lock(printing);
    std::cout << line << std::endl;
  };
  // A missing value and the exceptions of std::stoul and std::stoi for text that is no number or
  // is out of range all end in the catch below, which prints the reason and then the usage.
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string option = argv[i];
      // Takes the argument after the option and moves i onto it, so the loop's own ++i then steps
      // past it. With "--port 5001" at i = 1, i becomes 2 here and 3 for the next option. It must
      // be called once per value, since each call consumes an argument.
      const auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::runtime_error(option + " needs a value");
        return argv[++i];
      };
      const auto number = [&]() { return static_cast<uint32_t>(std::stoul(value())); };
      if (option == "--address") options.address = value();
      else if (option == "--port") options.controlPort = static_cast<uint16_t>(number());
      else if (option == "--type") options.description.unitType = value();
      else if (option == "--id") options.description.unitId = value();
      else if (option == "--inputs") options.description.inputs = number();
      else if (option == "--outputs") options.description.outputs = number();
      else if (option == "--audio-protocol") options.description.audioProtocol = number();
      else if (option == "--control-protocol") options.description.controlProtocol = number();
      else if (option == "--rtp-port") options.description.rtpPort = static_cast<uint16_t>(number());
      else if (option == "--rate") options.state.sampleRate = number();
      else if (option == "--discovery") {
        options.discovery = true;
        // The address is optional, so the next argument is taken only when it does not start with
        // a dash. "--discovery --rate 44100" keeps the default address and leaves "--rate" to the
        // next round.
        if (i + 1 < argc && argv[i + 1][0] != '-') options.discoveryAddress = argv[++i];
      } else if (option == "--discovery-port") options.discoveryPort = static_cast<uint16_t>(number());
      else if (option == "--get-time-ms") options.getTimeEvery = std::chrono::milliseconds(number());
      else if (option == "--drop") options.faults.dropReceived.insert(number());
      else if (option == "--drop-ack") options.faults.dropAcks.insert(number());
      else if (option == "--never-ack") options.faults.neverAck = true;
      else if (option == "--duplicate") options.faults.duplicateSends = true;
      else if (option == "--delay-ms") options.faults.sendDelay = std::chrono::milliseconds(number());
      else if (option == "--wrong-type") options.faults.unitType = value();
      else if (option == "--reply-from") {
        const std::string from = value();
        if (from == "other-port") {
          options.faults.replyFrom = fake_unit::ReplyFrom::OtherPort;
        } else {
          // Any text other than "other-port" is taken as the address to reply from. It is not
          // checked here.
          options.faults.replyFrom = fake_unit::ReplyFrom::OtherAddress;
          options.otherAddress = from;
        }
      } else if (option == "--huge-att") options.faults.hugeLeaderAtt = number();
      else if (option == "--list-delta") {
        const std::string text = value();
        const size_t equals = text.find('=');
        if (equals == std::string::npos) return Usage();
        // "freq=-1" has its equals sign at 4, which gives the key "freq" and the delta -1.
        // Repeating a key replaces its earlier delta, while different keys add up.
        options.faults.listSizeDelta[text.substr(0, equals)] = std::stoi(text.substr(equals + 1));
      } else if (option == "--duration-ms") duration = std::chrono::milliseconds(number());
      else return Usage();
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return Usage();
  }

  // The handlers are in place before the unit starts, so a signal during Start is remembered and
  // the wait loop below ends before its first sleep.
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  fake_unit::FakeUnit unit(options);
  try {
    unit.Start();
  } catch (const std::exception& e) {
    std::cerr << "fake_unit: " << e.what() << "\n";
    return 1;
  }
  {
    // The unit is already running and may call the sink, so this line, built from several pieces,
    // takes the same lock to stay whole.
    std::lock_guard<std::mutex> lock(printing);
    std::cout << "fake unit " << options.description.unitType << " on " << unit.ControlEndpoint().ToString()
              << ", RTP outputs from port " << unit.RtpPort();
    if (options.discovery) std::cout << ", discovery on " << unit.DiscoveryEndpoint().ToString();
    std::cout << std::endl;
  }
  // A duration of 0 means running until a signal: the end then lies in the past already, and the
  // count() == 0 test keeps the loop from looking at it. The steady clock keeps changes of the
  // system time from shortening or stretching the run.
  const auto end = std::chrono::steady_clock::now() + duration;
  while (!g_stop && (duration.count() == 0 || std::chrono::steady_clock::now() < end)) {
    // The flag and the end time are looked at once per sleep, so the unit may run about 50 ms
    // longer than asked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  unit.Stop();
  return 0;
}
