/*
 * Builds the label pairs and maps that tell metric series apart.
 */
#include "rtpgraph/stats/metric_labels.h"

#include "foundation/text/utf8.h"

namespace Network {

std::pair<std::string, std::string> MakeDeviceIdLabel(std::wstring_view name) {
  return {std::string(kDeviceIdLabel), WideToUtf8(name)};
}

void AddLabels(metrics::Labels& labels, std::initializer_list<MetricLabel> pairs) {
  // emplace leaves an existing key alone, which is what keeps the first value.
  for (const MetricLabel& pair : pairs) labels.emplace(pair.first, pair.second);
}

metrics::Labels MakeLabels(std::initializer_list<MetricLabel> pairs) {
  metrics::Labels labels;
  AddLabels(labels, pairs);
  return labels;
}

const metrics::Labels& RtpMixerLabels() {
  // Built once, on the first call, so the returned reference stays valid afterwards.
  static const metrics::Labels labels = MakeLabels({kCompRtpMixer});
  return labels;
}

}  // namespace Network
