/*
 * Turns a JSON script into server options, rules and timed steps, and plays the rules and steps
 * against a FakeServerPair. Parsing works from the defaults already in the options, so a script
 * names only what differs, and it throws on input it cannot use. A ScriptRunner does its work on
 * one thread: OnRecord matches incoming JSON messages against the rules and queues their actions
 * as jobs, Run takes queued jobs ahead of due steps, and Execute turns each action into a call on
 * the pair. One mutex guards the queue, the counts and the step position, and _wake rouses the
 * thread for a new job or a stop.
 */
#include "script.h"

#include <stdexcept>

#include "malformed_messages.h"

namespace fake_servers {

namespace {

// Being noreturn, it can stand as the last statement of a function that returns a value, as in
// BytesOf and ParseServer.
[[noreturn]] void Bad(const std::string& where, const std::string& what) {
  throw std::runtime_error("script: " + where + ": " + what);
}

// Collects the digits first and pairs them afterwards, so separators may stand anywhere: "de:ad"
// and "d ea d" both give the bytes 0xde 0xad, while "de:a" is refused for its three digits.
Bytes FromHex(const std::string& hex, const std::string& where) {
  Bytes bytes;
  std::string digits;
  for (char c : hex) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    else if (c != ' ' && c != ':') Bad(where, "not a hex digit: " + std::string(1, c));
  }
  if (digits.size() % 2 != 0) Bad(where, "odd number of hex digits");
  // Each pair holds two checked hex digits, so stoi cannot fail here and its value is at most 255.
  for (size_t i = 0; i < digits.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Bytes of an action argument: a count (a counting pattern), {"hex": ...} or a text.
Bytes BytesOf(const nlohmann::json& argument, const std::string& where) {
  // A negative or fractional number is not unsigned and ends at the error below. The pattern wraps
  // at 256: of 300 bytes, the last is 299 - 256 = 43.
  if (argument.is_number_unsigned()) {
    Bytes bytes(argument.get<size_t>());
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
  }
  if (argument.is_object() && argument.contains("hex") && argument["hex"].is_string()) {
    return FromHex(argument["hex"].get<std::string>(), where);
  }
  if (argument.is_string()) {
    const std::string text = argument.get<std::string>();
    return Bytes(text.begin(), text.end());
  }
  Bad(where, "expected a byte count, {\"hex\": \"...\"} or a text");
}

// Takes a lone action as a list of one, so "do": "idle" and "do": ["idle"] mean the same; an empty
// array is refused.
std::vector<ScriptAction> ParseActions(const nlohmann::json& actions, const std::string& where) {
  std::vector<ScriptAction> parsed;
  if (actions.is_array()) {
    for (const auto& action : actions) parsed.push_back(ParseAction(action));
  } else {
    parsed.push_back(ParseAction(actions));
  }
  if (parsed.empty()) Bad(where, "no action");
  return parsed;
}

// `options` comes in holding the defaults and is returned with just the named members replaced.
// Each branch tests name and type together, so a known name with a wrong value, such as port
// 70000, reaches the same error as an unknown name.
ServerOptions ParseServerOptions(const nlohmann::json& json, ServerOptions options, const std::string& where) {
  if (!json.is_object()) Bad(where, "expected an object");
  for (const auto& [key, value] : json.items()) {
    if (key == "addresses" && value.is_array()) {
      options.addresses = value.get<std::vector<std::string>>();
    } else if (key == "port" && value.is_number_unsigned() && value.get<uint64_t>() <= 65535) {
      options.port = value.get<uint16_t>();
    } else if (key == "tls" && value.is_boolean()) {
      options.tls = value.get<bool>();
    } else if (key == "cert" && value.is_string()) {
      if (!CertKindFromName(value.get<std::string>(), options.cert)) Bad(where + ".cert", "unknown certificate kind");
    } else if (key == "link_certs" && value.is_array()) {
      // The script's list replaces the default one instead of adding to it.
      options.linkCerts.clear();
      for (const auto& kind : value) {
        CertKind parsed = CertKind::Good;
        if (!kind.is_string() || !CertKindFromName(kind.get<std::string>(), parsed)) {
          Bad(where + ".link_certs", "unknown certificate kind");
        }
        options.linkCerts.push_back(parsed);
      }
    } else if (key == "enabled" && value.is_boolean()) {
      options.enabled = value.get<bool>();
    } else {
      Bad(where + "." + key, "unknown member or wrong type");
    }
  }
  // Checked after the loop because "enabled" and "addresses" may come in either order; a disabled
  // server may go without an address.
  if (options.enabled && options.addresses.empty()) Bad(where + ".addresses", "no address");
  return options;
}

// Absent members keep the value passed in. "Scheme" and "ResamplerType" stand directly in the
// script's "rtp" object, not in a nested profile. A member of the wrong type throws from the JSON
// library, not through Bad.
RtpOffer ParseOffer(const nlohmann::json& json, RtpOffer offer) {
  if (!json.is_object()) Bad("rtp", "expected an object");
  offer.rtpPort = json.value("rtp-port", offer.rtpPort);
  offer.sampleRate = json.value("sampling-rate", offer.sampleRate);
  offer.codecType = json.value("rtp-audio-codec-type", offer.codecType);
  if (json.contains("rtp-audio-codec-params")) offer.codecParams = json["rtp-audio-codec-params"];
  offer.packetMs = json.value("rtp-audio-data-length", offer.packetMs);
  offer.syncScheme = json.value("Scheme", offer.syncScheme);
  offer.resampler = json.value("ResamplerType", offer.resampler);
  offer.streamingProtocol = json.value("streaming-protocol", offer.streamingProtocol);
  // The two delays are set only when named, since an empty optional means that the ingest keeps
  // its own.
  if (json.contains("rtp-delay")) offer.rtpDelayMs = json["rtp-delay"].get<uint32_t>();
  if (json.contains("rtp-delay-max")) offer.rtpDelayMaxMs = json["rtp-delay-max"].get<uint32_t>();
  return offer;
}

}  // namespace

ServerId ParseServer(const std::string& letter) {
  if (letter == "A") return ServerId::A;
  if (letter == "B") return ServerId::B;
  Bad("server", "expected \"A\" or \"B\", not \"" + letter + "\"");
}

// "server" and "link" qualify an action, and the one other member is its verb: {"binary": 160,
// "link": 1} gives verb "binary", argument 160, link 1. A bare "reset" is a verb with argument
// true, whereas a bare "connect" becomes "send" with argument "connect".
ScriptAction ParseAction(const nlohmann::json& action) {
  static const char* const kVerbs[] = {"send",   "malformed", "reply", "binary", "raw",  "garbage", "half_frame",
                                       "oversized", "silent", "reading", "reset", "down", "up", "wait_ms"};
  ScriptAction parsed;
  if (action.is_string()) {
    parsed.verb = action.get<std::string>();
    // True suits the verbs that read a switch, such as "silent"; "garbage", "half_frame" and
    // "oversized" put their own default in its place.
    parsed.argument = true;
  } else if (action.is_object()) {
    for (const auto& [key, value] : action.items()) {
      if (key == "server") {
        parsed.server = ParseServer(value.get<std::string>());
      } else if (key == "link") {
        parsed.link = value.get<int>();
      } else if (parsed.verb.empty()) {
        parsed.verb = key;
        parsed.argument = value;
      } else {
        Bad("action " + action.dump(), "more than one verb");
      }
    }
  }
  for (const char* verb : kVerbs) {
    if (parsed.verb == verb) return parsed;
  }
  // Must follow the verb table, so that a verb wins over a message type of the same name. Any
  // other bare word is taken as a type, not refused; an unknown verb in an object is.
  if (action.is_string()) {  // a bare message type: send the server's template of it
    parsed.argument = parsed.verb;
    parsed.verb = "send";
    return parsed;
  }
  Bad("action " + action.dump(), "unknown verb \"" + parsed.verb + "\"");
}

Script ParseScript(const nlohmann::json& json) {
  if (!json.is_object()) Bad("script", "expected an object");
  Script script;
  for (const auto& [key, value] : json.items()) {
    if (key == "servers") {
      if (!value.is_object()) Bad("servers", "expected an object");
      for (const auto& [letter, server] : value.items()) {
        ServerOptions& options = ParseServer(letter) == ServerId::A ? script.options.a : script.options.b;
        options = ParseServerOptions(server, options, "servers." + letter);
      }
    } else if (key == "app_folder") {
      script.options.appFolder = value.get<std::string>();
    } else if (key == "cert_folder") {
      script.options.certFolder = value.get<std::string>();
    } else if (key == "idle_ms") {
      script.options.idleInterval = std::chrono::milliseconds(value.get<int64_t>());
    } else if (key == "duration_ms") {
      script.duration = std::chrono::milliseconds(value.get<int64_t>());
    } else if (key == "rtp") {
      script.options.rtp = ParseOffer(value, script.options.rtp);
    } else if (key == "on") {
      for (const auto& rule : value) {
        ScriptRule parsed;
        parsed.type = rule.at("msg").get<std::string>();
        if (rule.contains("server")) parsed.server = ParseServer(rule["server"].get<std::string>());
        // 0 means no limit.
        parsed.times = rule.value("times", 0u);
        parsed.actions = ParseActions(rule.at("do"), "on." + parsed.type);
        script.rules.push_back(std::move(parsed));
      }
    } else if (key == "steps") {
      for (const auto& step : value) {
        ScriptStep parsed;
        parsed.at = std::chrono::milliseconds(step.value("at_ms", int64_t{0}));
        parsed.server = ParseServer(step.value("server", std::string("A")));
        parsed.actions = ParseActions(step.at("do"), "steps");
        script.steps.push_back(std::move(parsed));
      }
    } else {
      Bad(key, "unknown member");
    }
  }
  // Run looks only at the next step, so the steps must be in time order; the stable sort keeps
  // steps of equal at_ms in the order they were written.
  std::stable_sort(script.steps.begin(), script.steps.end(),
                   [](const ScriptStep& a, const ScriptStep& b) { return a.at < b.at; });
  return script;
}

// _fired takes its size from the member _rules, the parameter having been moved from, so the class
// must declare _rules before _fired.
ScriptRunner::ScriptRunner(FakeServerPair& pair, std::vector<ScriptRule> rules, std::vector<ScriptStep> steps)
    : _pair(pair), _rules(std::move(rules)), _fired(_rules.size(), 0), _steps(std::move(steps)) {}

ScriptRunner::~ScriptRunner() { Stop(); }

// Step times count from this call; a call while the thread has not been joined changes nothing.
void ScriptRunner::Start() {
  std::lock_guard lock(_mutex);
  if (_thread.joinable()) return;
  _stopping = false;
  _start = std::chrono::steady_clock::now();
  _thread = std::thread([this] { Run(); });
}

// The flag is set under the lock so that Run cannot miss it between its test and its wait. The
// lock is released before the join because Run needs it to return. Jobs still queued are not run.
void ScriptRunner::Stop() {
  {
    std::lock_guard lock(_mutex);
    _stopping = true;
  }
  _wake.notify_all();
  if (_thread.joinable()) _thread.join();
}

// Counts steps whose last action has run, so a step still in its "wait_ms" is not done. Jobs
// queued by rules are not counted.
bool ScriptRunner::StepsDone() const {
  std::lock_guard lock(_mutex);
  return _finishedSteps >= _steps.size();
}

// Only queues, leaving the actions to the runner's thread. It takes the mutex that Execute holds
// during its calls on the pair, so the pair must not call it from inside such a call on the same
// thread: that would lock the mutex twice.
void ScriptRunner::OnRecord(const LinkRecord& record) {
  if (record.kind != LinkRecord::Kind::Json) return;
  const std::string type = record.Type();
  std::lock_guard lock(_mutex);
  for (size_t i = 0; i < _rules.size(); ++i) {
    const ScriptRule& rule = _rules[i];
    if (rule.type != type || (rule.server && *rule.server != record.server)) continue;
    // The count is per rule and rises when a job is queued, not when it runs: with times 2 and no
    // server named, the first two matching messages from either server use it up.
    if (rule.times != 0 && _fired[i] >= rule.times) continue;
    ++_fired[i];
    _jobs.push_back({record.server, record, rule.actions});
  }
  _wake.notify_all();
}

// One thread runs everything in turn, so a "wait_ms" delays whatever follows: if a step at 0 waits
// 500 ms, a step at 200 starts at about 500. Overdue steps then run one after another.
void ScriptRunner::Run() {
  std::unique_lock lock(_mutex);
  while (!_stopping) {
    if (!_jobs.empty()) {
      // Taken off the queue before it runs, since a "wait_ms" gives up the lock and OnRecord may
      // then add jobs.
      Job job = std::move(_jobs.front());
      _jobs.pop_front();
      for (const ScriptAction& action : job.actions) {
        if (!Execute(action, job.server, job.trigger, lock)) return;
      }
      continue;
    }
    if (_nextStep < _steps.size()) {
      const auto due = _start + _steps[_nextStep].at;
      if (std::chrono::steady_clock::now() >= due) {
        const ScriptStep step = _steps[_nextStep++];
        for (const ScriptAction& action : step.actions) {
          if (!Execute(action, step.server, std::nullopt, lock)) return;
        }
        ++_finishedSteps;
        continue;
      }
      // A new job or a stop ends this wait early; the loop then looks at everything afresh, which
      // also makes a spurious wake harmless.
      _wake.wait_until(lock, due);
    } else {
      _wake.wait(lock);
    }
  }
}

// Returns false only when a stop cut a "wait_ms" short, which tells Run to return at once. The
// action's own server goes before that of the job or step.
bool ScriptRunner::Execute(const ScriptAction& action, ServerId server, const std::optional<LinkRecord>& trigger,
                           std::unique_lock<std::mutex>& lock) {
  const ServerId target = action.server.value_or(server);
  const std::string& verb = action.verb;
  const nlohmann::json& argument = action.argument;
  if (verb == "wait_ms") {
    // Gives up the lock while waiting, so OnRecord can queue meanwhile; the predicate keeps its
    // notifications from ending the wait.
    return !_wake.wait_for(lock, std::chrono::milliseconds(argument.get<int64_t>()), [this] { return _stopping; });
  }
  // The pair takes its calls without blocking; the lock stays held so the order holds too.
  const RtpOffer& offer = _pair.Offer();
  try {
    if (verb == "send") {
      _pair.Post(target, ExpandMessage(argument, target, offer), action.link);
    } else if (verb == "malformed") {
      for (nlohmann::json& form : MalformedForms(ExpandMessage(argument, target, offer))) {
        _pair.Post(target, std::move(form), action.link);
      }
    } else if (verb == "reply") {
      nlohmann::json message = ExpandMessage(argument, target, offer);
      int link = action.link;
      // Answers the triggering message: for msg_id 7 on link 2 of A, the reply carries ack_msg_id
      // 7 and goes out on link 2. A link named in the action stays, and a reply aimed at the other
      // server does not take over the link number. A step has no trigger, so its reply carries no
      // acknowledgement.
      if (trigger && trigger->message.contains("msg_id")) {
        message["ack_msg_id"] = trigger->message["msg_id"];
        if (link < 0 && trigger->server == target) link = trigger->link;
      }
      _pair.Post(target, std::move(message), link);
    } else if (verb == "binary") {
      _pair.SendBinary(target, BytesOf(argument, "binary"), action.link);
    } else if (verb == "raw") {
      _pair.SendRaw(target, BytesOf(argument, "raw"), action.link);
    } else if (verb == "garbage") {
      const size_t size = argument.is_number_unsigned() ? argument.get<size_t>() : 16;
      Bytes bytes;
      const std::string noise = "}{ not json \x01\x7f";
      for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(noise[i % noise.size()]));
      // Comes on top of the size: the default 16 sends 17 bytes.
      bytes.push_back(0);
      _pair.SendRaw(target, std::move(bytes), action.link, "garbage");
    } else if (verb == "half_frame") {
      nlohmann::json message = ExpandMessage(argument.is_boolean() ? nlohmann::json("server_mode") : argument, target, offer);
      // Templates come without a msg_id, so one is added before the message is encoded here.
      message["msg_id"] = 1;
      Bytes frame = EncodeJsonFrame(message);
      // Keeps the first half, rounded down, but at least one byte: 101 bytes become 50.
      frame.resize(std::max<size_t>(1, frame.size() / 2));
      _pair.SendRaw(target, std::move(frame), action.link, "half frame");
    } else if (verb == "oversized") {
      _pair.SendOversized(target, argument.is_number_unsigned() ? argument.get<size_t>() : 32u << 20, action.link);
    } else if (verb == "silent") {
      _pair.SetSilent(target, argument.get<bool>());
    } else if (verb == "reading") {
      _pair.SetReading(target, argument.get<bool>());
    } else if (verb == "reset") {
      _pair.ResetLinks(target);
    } else if (verb == "down") {
      _pair.GoDown(target);
    } else if (verb == "up") {
      _pair.ComeBack(target);
    }
  } catch (const std::exception& error) {
    // A bad argument spoils this action only; the rest of the script goes on.
    std::fprintf(stderr, "fake_servers: action %s: %s\n", verb.c_str(), error.what());
  }
  return true;
}

}  // namespace fake_servers
