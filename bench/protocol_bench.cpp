// The cost of the protocol's declarative layers beside the code they replace, in one run:
// a list of SIP transports read and written through their field table against a reader and
// writer written by hand on the same JSON getters, and name lookups in a constant name table
// against a std::unordered_map of the same names.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/json/field_kinds.h"
#include "protocol/product_enums/operation_mode_enums.h"
#include "protocol/product_records/sip_transport_info.h"

namespace {

using QuorvelCommon::ESipTransportType;
using QuorvelCommon::SipTransportInfo;

// Compares pairs of benchmarks that do the same work on the same data, one through the declarative
// layer and one by hand. TransportList builds the JSON that both readers parse and from which both
// writers first load their records, so a pair differs only in the code under test. The lookup pair
// shares ModeNames in the same way, and its map takes its values from the table it is compared
// with. Setup stays outside the timed loops, and results pass through DoNotOptimize so the
// compiler can't drop the work.
constexpr size_t kTransports = 64;

JSON::Value TransportList() {
  std::vector<SipTransportInfo> transports(kTransports);
  for (size_t i = 0; i < transports.size(); ++i) {
    SipTransportInfo& t = transports[i];
    t.InternalKey = L"transport-" + std::to_wstring(i);
    t.InternalId = static_cast<int32_t>(i);
    t.UserName = L"gateway";
    t.Port = 5060 + static_cast<int32_t>(i);
    t.PortRange = 10000 + 100 * static_cast<int32_t>(i);
    t.BindAddress = L"10.1.2." + std::to_wstring(i);
    t.PublicAddress = L"192.0.2." + std::to_wstring(i);
    t.Type = i % 2 == 0 ? ESipTransportType::UDP : ESipTransportType::TLS6;
  }
  JSON::Value list;
  JSON::ListCodec<SipTransportInfo>().Write(list, transports);
  return list;
}

// The same rules written out by hand, as each record's reader was before the tables.
SipTransportInfo ReadByHand(const JSON::Value& json) {
  SipTransportInfo t;
  t.InternalKey = json.GetWStringOr(L"InternalKey", L"");
  t.InternalId = json.GetInt32Or(L"InternalId", -1);
  t.UserName = json.GetWStringOr(L"UserName", L"");
  t.InternalInfo = json.GetWStringOr(L"InternalInfo", L"");
  t.Port = json.GetInt32Or(L"Port", 5060);
  const JSON::Value* start = json.FindMember(L"PortRangeStart");
  // PortRangeStart wins when both members are present; PortRange is read only in its absence, and
  // 4000 applies when neither exists.
  t.PortRange = start != nullptr ? start->GetInt32() : json.GetInt32Or(L"PortRange", 4000);
  t.BindAddress = json.GetWStringOr(L"BindAddress", L"");
  t.PublicAddress = json.GetWStringOr(L"PublicAddress", L"");
  t.Type = QuorvelCommon::SipTransportTypeFromName(json.GetWStringOr(L"Type", L"UDP"));
  return t;
}

// The counterpart of ReadByHand. It writes PortRange and not PortRangeStart, so its output takes
// the reader's fallback branch. The member names must match those in ReadByHand, where a
// misspelled one would quietly turn into a default.
void WriteByHand(JSON::Value& json, const SipTransportInfo& t) {
  json.MakeObject();
  json[L"InternalKey"].SetString(t.InternalKey);
  json[L"InternalId"].SetInt32(t.InternalId);
  json[L"UserName"].SetString(t.UserName);
  json[L"InternalInfo"].SetString(t.InternalInfo);
  json[L"Port"].SetInt32(t.Port);
  json[L"PortRange"].SetInt32(t.PortRange);
  json[L"Type"].SetString(std::wstring(QuorvelCommon::SipTransportTypeToName(t.Type)));
  json[L"BindAddress"].SetString(t.BindAddress);
  json[L"PublicAddress"].SetString(t.PublicAddress);
}

void BM_ReadTransports_FieldTable(benchmark::State& state) {
  const JSON::Value list = TransportList();
  // Kept outside the loop in both read benchmarks, so the two sides start each round with the
  // vector left by the round before.
  std::vector<SipTransportInfo> out;
  for (auto _ : state) {
    JSON::ListCodec<SipTransportInfo>().Read(list, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTransports));
}
BENCHMARK(BM_ReadTransports_FieldTable);

void BM_ReadTransports_ByHand(benchmark::State& state) {
  const JSON::Value list = TransportList();
  std::vector<SipTransportInfo> out;
  for (auto _ : state) {
    list.GetArrayOf(out, &ReadByHand);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTransports));
}
BENCHMARK(BM_ReadTransports_ByHand);

void BM_WriteTransports_FieldTable(benchmark::State& state) {
  std::vector<SipTransportInfo> transports;
  // The records come from the JSON list rather than from the generator directly, and the
  // hand-written benchmark loads them the same way, so both writers serialize equal input.
  JSON::ListCodec<SipTransportInfo>().Read(TransportList(), transports);
  for (auto _ : state) {
    // A new value each round, so building and destroying the JSON tree is part of the measured
    // time, here and in the hand-written counterpart.
    JSON::Value list;
    JSON::ListCodec<SipTransportInfo>().Write(list, transports);
    benchmark::DoNotOptimize(&list);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTransports));
}
BENCHMARK(BM_WriteTransports_FieldTable);

void BM_WriteTransports_ByHand(benchmark::State& state) {
  std::vector<SipTransportInfo> transports;
  JSON::ListCodec<SipTransportInfo>().Read(TransportList(), transports);
  for (auto _ : state) {
    JSON::Value list;
    JSON::SetArrayOf(list, transports, &WriteByHand);
    benchmark::DoNotOptimize(&list);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTransports));
}
BENCHMARK(BM_WriteTransports_ByHand);

// Every name of the operation modes, older names included, and one unknown name.
const std::vector<std::wstring>& ModeNames() {
  static const std::vector<std::wstring> names = {
      L"Any",          L"Vox",          L"ListenTap",    L"ListenDialog",   L"AlwaysListen",  L"ListenTapDialog",
      L"OffListenDialog", L"Dialog",    L"OffTapDialog", L"OffListen",      L"OnlyListen",    L"OffSpeak",
      L"OnlySpeak",    L"OffDialog",    L"OffTap",       L"ForcedOff",      L"Mute",          L"ForcedListen",
      L"ForcedTap",    L"ForcedSpeak",  L"ForcedDialog", L"IndependentDialog", L"IndependentTapDialog", L"Unknown"};
  // The static vector lives until the program ends, so callers may keep references and views into
  // its strings.
  return names;
}

void BM_ModeFromName_Table(benchmark::State& state) {
  const auto& names = ModeNames();
  for (auto _ : state) {
    for (const std::wstring& name : names) benchmark::DoNotOptimize(QuorvelCommon::OperationModeFromName(name));
  }
  // Counts lookups rather than passes: one iteration covers 24 names, 23 known and one unknown.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_ModeFromName_Table);

void BM_ModeFromName_UnorderedMap(benchmark::State& state) {
  using QuorvelCommon::EOperationMode;
  const auto& names = ModeNames();
  // The keys are views into the strings of ModeNames, so the map copies no text, and a lookup by
  // std::wstring needs only a view and no allocation.
  std::unordered_map<std::wstring_view, EOperationMode> map;
  // Stops before the last name, the unknown one, so that the map has a miss to handle. That name
  // must stay last in ModeNames.
  for (size_t i = 0; i + 1 < names.size(); ++i) map.emplace(names[i], QuorvelCommon::OperationModeFromName(names[i]));
  for (auto _ : state) {
    for (const std::wstring& name : names) {
      const auto found = map.find(name);
      // A miss costs the end() comparison and yields ForcedOff, so the unknown name also gives a
      // value to keep.
      benchmark::DoNotOptimize(found != map.end() ? found->second : EOperationMode::ForcedOff);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_ModeFromName_UnorderedMap);

}  // namespace
