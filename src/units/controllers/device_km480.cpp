/*
 * Keeps three lists with one entry per tuner: frequency, reception quality and RDS texts.
 * OnConnected sizes them to the unit's inputs, and from then on OnMessage replaces a list only
 * when a received one has the same size. Getters copy a list out, optionally after a fresh
 * request, and SetFmFreq sends new frequencies and then asks for the unit's own report.
 * _stateMutex guards the list updates and copies, and is released before a request waits or a line
 * is logged.
 */
#include "units/controllers/device_km480.h"

#include <algorithm>

#include "units/messages/unit_requests.h"
#include "units/messages/unit_tuner_msgs.h"

namespace Kestrune {
namespace {

// True if every list has exactly `size` entries. This check is what makes the indexing by tuner in
// OnMessage valid: for size 4, lists of 4, 4 and 3 entries give false.
template <class... Lists>
bool AllSized(size_t size, const Lists&... lists) {
  return ((lists.size() == size) && ...);
}

}  // namespace

DeviceKm480::DeviceKm480(Network::INetManager& jsonLoop, Network::INetManager& rtpLoop)
    : DeviceBase(jsonLoop, rtpLoop) {}

// Close runs while this object is still a DeviceKm480, so its virtual calls reach the overrides
// here and the tuner lists still exist.
DeviceKm480::~DeviceKm480() { Close(); }

void DeviceKm480::OnConnected() {
  const uint32_t tuners = GetInputCount();
  {
    std::lock_guard<std::mutex> lock(_stateMutex);
    // Sizing has to precede the requests: OnMessage compares each answer with these lists, and
    // while they are empty it would drop any answer that has entries. The reset also returns the
    // three last ids to 0.
    _tuners = Tuners{};
    _tuners.Freq.assign(tuners, kDefaultFmFreq);
    _tuners.Quality.assign(tuners, FmTunerQuality{});
    _tuners.Rds.assign(tuners, RdsInfo{});
  }
  // Each request is sent whatever became of the one before. A list whose answer does not come
  // keeps its defaults, such as kDefaultFmFreq for every tuner.
  ErrInfo dropped = SendMsgGetFmFreq(true);
  dropped = SendMsgGetFmQuality(true);
  dropped = SendMsgGetRdsData(true);
}

void DeviceKm480::OnClosed() {
  std::lock_guard<std::mutex> lock(_stateMutex);
  _tuners = Tuners{};
}

void DeviceKm480::OnMessage(Network::IJsonUdpManager* source, const Network::JsonMsgPtr& message,
                            const Network::SockAddr& from) {
  const Network::JsonMsg* received = message.get();
  if (const auto* freq = dynamic_cast<const Network::JsonMsgFmFreq*>(received)) {
    const bool awaited = TakeAwaited(*freq);
    // A unique_lock, so that the mismatch branch can release it before logging. The last id moves
    // only with an accepted list.
    std::unique_lock<std::mutex> lock(_stateMutex);
    if (AllSized(_tuners.Freq.size(), freq->Freq)) {
      _tuners.Freq = freq->Freq;
      _tuners.LastFreqId = freq->GetMsgId();
    } else {
      lock.unlock();
      LogUnitLine(awaited, _freqSizeLines, [] { return std::wstring(L"Freq list size is not correct"); });
    }
  } else if (const auto* quality = dynamic_cast<const Network::JsonMsgFmQuality*>(received)) {
    const bool awaited = TakeAwaited(*quality);
    std::unique_lock<std::mutex> lock(_stateMutex);
    // All or nothing: with four tuners, four Rssi values but three Valid values drop the whole
    // message, and the earlier quality of every tuner stays.
    if (AllSized(_tuners.Quality.size(), quality->Rssi, quality->Snr, quality->Multipath, quality->Pilot,
                 quality->Valid)) {
      for (size_t i = 0; i < _tuners.Quality.size(); ++i) {
        _tuners.Quality[i] = FmTunerQuality{quality->Rssi[i], quality->Snr[i], quality->Multipath[i],
                                            quality->Pilot[i], quality->Valid[i]};
      }
      _tuners.LastQualityId = quality->GetMsgId();
    } else {
      lock.unlock();
      LogUnitLine(awaited, _qualitySizeLines, [] { return std::wstring(L"Fm quality list size is not correct"); });
    }
  } else if (const auto* rds = dynamic_cast<const Network::JsonMsgRdsData*>(received)) {
    const bool awaited = TakeAwaited(*rds);
    std::unique_lock<std::mutex> lock(_stateMutex);
    if (AllSized(_tuners.Rds.size(), rds->Psrv, rds->Text, rds->Time)) {
      for (size_t i = 0; i < _tuners.Rds.size(); ++i) {
        _tuners.Rds[i] = RdsInfo{rds->Psrv[i], rds->Text[i], rds->Time[i]};
      }
      _tuners.LastRdsId = rds->GetMsgId();
    } else {
      lock.unlock();
      LogUnitLine(awaited, _rdsSizeLines, [] { return std::wstring(L"Fm RDS data list size is not correct"); });
    }
  }
  // Reached for every message, including tuner lists that were just dropped for their size.
  DeviceBase::OnMessage(source, message, from);
}

ErrInfo DeviceKm480::SendMsgGetFmFreq(bool waitForAnswer) {
  return RequestAnswer(ERR_INFO("Kestrune::DeviceKm480::SendMsgGetFmFreq"),
                       std::make_shared<Network::JsonMsgGetFmFreq>(), _tuners.LastFreqId, Network::kFmFreqType,
                       waitForAnswer);
}

// LastQualityId changes on an accepted list, so an answer of the wrong size leaves it as it was.
ErrInfo DeviceKm480::SendMsgGetFmQuality(bool waitForAnswer) {
  return RequestAnswer(ERR_INFO("Kestrune::DeviceKm480::SendMsgGetFmQuality"),
                       std::make_shared<Network::JsonMsgGetFmQuality>(), _tuners.LastQualityId,
                       Network::JsonMsgFmQuality::kType, waitForAnswer);
}

ErrInfo DeviceKm480::SendMsgGetRdsData(bool waitForAnswer) {
  return RequestAnswer(ERR_INFO("Kestrune::DeviceKm480::SendMsgGetRdsData"),
                       std::make_shared<Network::JsonMsgGetRdsData>(), _tuners.LastRdsId,
                       Network::JsonMsgRdsData::kType, waitForAnswer);
}

bool DeviceKm480::GetFmFreq(std::vector<int32_t>& frequencies, bool refresh) {
  // Asked before locking, because OnMessage needs the mutex to store the answer. A failed refresh
  // leaves `frequencies` unchanged.
  if (refresh && !SendMsgGetFmFreq(true).IsOk()) return false;
  std::lock_guard<std::mutex> lock(_stateMutex);
  frequencies = _tuners.Freq;
  return true;
}

bool DeviceKm480::SetFmFreq(const std::vector<int32_t>& frequencies) {
  auto request = std::make_shared<Network::JsonMsgSetFmFreq>();
  // The smaller count keeps the copy inside the caller's list. With four inputs, six values send
  // the first four, and two values send just those two.
  const size_t tuners = std::min<size_t>(GetInputCount(), frequencies.size());
  request->Freq.assign(frequencies.begin(), frequencies.begin() + static_cast<std::ptrdiff_t>(tuners));
  if (!SendMessageToDevice(request, true).IsOk()) return false;
  return SendMsgGetFmFreq(true).IsOk();
}

bool DeviceKm480::GetFmQuality(std::vector<FmTunerQuality>& quality, bool refresh) {
  if (refresh && !SendMsgGetFmQuality(true).IsOk()) return false;
  std::lock_guard<std::mutex> lock(_stateMutex);
  quality = _tuners.Quality;
  return true;
}

// Without a refresh this gives the last accepted texts, which are empty strings until the unit has
// sent some, and an empty list once the controller is closed.
bool DeviceKm480::GetRdsData(std::vector<RdsInfo>& rds, bool refresh) {
  if (refresh && !SendMsgGetRdsData(true).IsOk()) return false;
  std::lock_guard<std::mutex> lock(_stateMutex);
  rds = _tuners.Rds;
  return true;
}

}  // namespace Kestrune
