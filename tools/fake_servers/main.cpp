// Plays servers A and B for an ingest run by hand or by a test script, and prints one line for
// every message and link event.
//   fake_servers [--script FILE] [--script-json TEXT] [--on TYPE=ACTION[,ACTION...]]...
//                [--a ADDR[,ADDR2]] [--b ADDR[,ADDR2]] [--port N] [--plain] [--cert KIND]
//                [--app-folder DIR] [--duration-ms N] [--offer KEY=VALUE]...
//                [--signal sine[:FREQ]|impulse[:MS]|index|wav:PATH] [--ppm P] [--tone HZ] [--out DIR]
//                [--loss P] [--reorder P] [--duplicate P] [--seed N] [--rt-priority N] [--no-rtp]
// Without options it serves the ingest's default connection info: A on 127.0.0.1 and B on
// 127.0.0.3, port 15352, TLS with certificates from a fresh test CA, and each server takes the
// ingest's RTP on port 5004 and streams a 440 Hz tone back at +100 ppm while the ingest streams
// to it. --offer sets what "connect" and "setup" offer, by their keys ("rtp-port",
// "sampling-rate", "rtp-audio-codec-type", "rtp-audio-data-length", "Scheme", "ResamplerType",
// "streaming-protocol", "rtp-delay", "rtp-delay-max"). --out writes server-A.wav / server-A.json (and B's) at the end.

#include <signal.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "fake_server_pair.h"
#include "rtp_side.h"
#include "script.h"

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

int Usage() {
  std::cerr << "usage: fake_servers [--script FILE] [--script-json TEXT] [--on TYPE=ACTION[,ACTION...]]\n"
               "                    [--a ADDR[,ADDR2]] [--b ADDR[,ADDR2]] [--port N] [--plain] [--cert KIND]\n"
               "                    [--app-folder DIR] [--duration-ms N]\n"
               "                    [--offer KEY=VALUE]... [--signal SOURCE] [--ppm P] [--tone HZ] [--out DIR]\n"
               "                    [--loss P] [--reorder P] [--duplicate P] [--seed N] [--rt-priority N] [--no-rtp]\n"
               "  --on login=server_mode,connect   answer every login with those messages (templates)\n"
               "  --cert good|expired|wrong-address|untrusted|none\n"
               "  --offer rtp-audio-codec-type=PCM32Float   what connect and setup offer\n"
               "  --signal sine:440|impulse:500|index|wav:PATH   what the servers stream (at --ppm, default 100)\n"
               "  --rt-priority 50   the senders at SCHED_FIFO 50, as the ingest's audio threads run\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace fake_servers;
  nlohmann::json scriptJson = nlohmann::json::object();
  std::vector<std::pair<std::string, std::string>> overrides;  // options applied over the script
  RtpSideOptions rtp;
  bool withRtp = true;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string option = argv[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::runtime_error(option + " needs a value");
        return argv[++i];
      };
      if (option == "--script") {
        std::ifstream file(value());
        if (!file) throw std::runtime_error("cannot read " + std::string(argv[i]));
        scriptJson = nlohmann::json::parse(file);
      } else if (option == "--script-json") {
        scriptJson = nlohmann::json::parse(value());
      } else if (option == "--plain") {
        overrides.emplace_back("plain", "");
      } else if (option == "--no-rtp") {
        withRtp = false;
      } else if (option == "--help" || option == "-h") {
        return Usage();
      } else if (option.rfind("--", 0) == 0) {
        overrides.emplace_back(option.substr(2), value());
      } else {
        return Usage();
      }
    }
    for (const auto& [name, value] : overrides) {
      if (name == "on") {
        const size_t equals = value.find('=');
        if (equals == std::string::npos) throw std::runtime_error("--on wants TYPE=ACTION[,ACTION...]");
        nlohmann::json actions = nlohmann::json::array();
        for (const std::string& type : Split(value.substr(equals + 1), ',')) actions.push_back({{"send", type}});
        scriptJson["on"].push_back({{"msg", value.substr(0, equals)}, {"do", actions}});
      } else if (name == "a" || name == "b") {
        scriptJson["servers"][name == "a" ? "A" : "B"]["addresses"] = Split(value, ',');
      } else if (name == "port" || name == "plain" || name == "cert") {
        for (const char* letter : {"A", "B"}) {
          if (name == "port") scriptJson["servers"][letter]["port"] = std::stoul(value);
          if (name == "plain") scriptJson["servers"][letter]["tls"] = false;
          if (name == "cert") scriptJson["servers"][letter]["cert"] = value;
        }
      } else if (name == "app-folder") {
        scriptJson["app_folder"] = value;
      } else if (name == "duration-ms") {
        scriptJson["duration_ms"] = std::stoll(value);
      } else if (name == "offer") {
        const size_t equals = value.find('=');
        if (equals == std::string::npos) throw std::runtime_error("--offer wants KEY=VALUE");
        const std::string key = value.substr(0, equals), text = value.substr(equals + 1);
        const bool number = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        scriptJson["rtp"][key] = number ? nlohmann::json(std::stoull(text)) : nlohmann::json(text);
      } else if (name == "signal") {
        rtp.signal = value;
      } else if (name == "ppm") {
        rtp.ppm = std::stod(value);
      } else if (name == "tone") {
        rtp.toneHz = std::stod(value);
      } else if (name == "out") {
        rtp.outFolder = value;
      } else if (name == "loss") {
        rtp.impairment.loss = std::stod(value);
      } else if (name == "reorder") {
        rtp.impairment.reorder = std::stod(value);
      } else if (name == "duplicate") {
        rtp.impairment.duplicate = std::stod(value);
      } else if (name == "seed") {
        rtp.impairment.seed = std::stoull(value);
      } else if (name == "rt-priority") {
        rtp.realTimePriority = std::stoi(value);
        if (rtp.realTimePriority < 0 || rtp.realTimePriority > 99) throw std::runtime_error("--rt-priority wants 0..99");
      } else {
        std::cerr << "unknown option --" << name << "\n";
        return Usage();
      }
    }
    Script script = ParseScript(scriptJson);
    script.options.lineSink = [](const std::string& line) { std::cout << line << std::endl; };

    // Signals are taken by this thread alone, so every thread started below blocks them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    FakeServerPair pair(script.options);
    ScriptRunner runner(pair, script.rules, script.steps);
    RtpSide rtpSide(pair, rtp, script.options.lineSink);
    pair.SetRecordHandler([&](const LinkRecord& record) {
      runner.OnRecord(record);
      if (withRtp) rtpSide.OnRecord(record);
    });
    pair.Start();
    if (withRtp) rtpSide.Start();
    for (ServerId server : {ServerId::A, ServerId::B}) {
      const ServerOptions& options = server == ServerId::A ? script.options.a : script.options.b;
      if (!options.enabled) continue;
      std::cout << "server " << Letter(server) << ": ";
      for (const std::string& address : options.addresses) std::cout << address << ":" << pair.Port(server) << " ";
      std::cout << (options.tls ? std::string("TLS, certificate ") + CertKindName(options.cert) : std::string("TCP")) << "\n";
    }
    if (!pair.CaFile().empty()) std::cout << "CA: " << pair.CaFile().string() << "\n";
    std::cout << std::flush;
    runner.Start();

    if (script.duration) {
      const auto ms = script.duration->count();
      const timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
      sigtimedwait(&signals, nullptr, &wait);
    } else {
      int signal = 0;
      sigwait(&signals, &signal);
    }
    runner.Stop();
    rtpSide.Stop();
    pair.Stop();
  } catch (const std::exception& error) {
    std::cerr << "fake_servers: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
