// The metric label vocabulary: the per-stream "device_id" pair in UTF-8, label maps in which the
// first pair of a name wins, and label names the registry accepts.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "foundation/metrics/labels.h"
#include "rtpgraph/stats/metric_labels.h"

namespace {

TEST(MetricLabelsTest, DeviceIdInUtf8AndTheFirstPairOfANameWins) {
  EXPECT_EQ(Network::MakeDeviceIdLabel(L"Stu\u0308dio \u00e9"),
            (std::pair<std::string, std::string>{"device_id", "Stu\xcc\x88" "dio \xc3\xa9"}));
  const metrics::Labels labels = Network::MakeLabels(
      {Network::kCompReceiver, Network::kCompRtpSender, Network::kNetInputs[1], Network::kParamPacketsCount});
  EXPECT_EQ(labels, (metrics::Labels{{"comp_id", "receiver"}, {"net", "1"}, {"param_id", "packets_count"}}));
  metrics::Labels given = {{"device_id", "d"}};
  Network::AddLabels(given, {Network::kCompRtpSender});
  Network::AddLabels(given, {Network::kCompReceiver});
  EXPECT_EQ(given, (metrics::Labels{{"comp_id", "rtp_sender"}, {"device_id", "d"}}));
  EXPECT_EQ(Network::RtpMixerLabels(), (metrics::Labels{{"comp_id", "rtp_mixer"}}));
  for (const Network::MetricLabel& pair :
       {Network::kParamTotalPacketsDropped, Network::kObservationPeriodLifecycle, Network::kCompSoxrStretchBufferOnPull}) {
    EXPECT_TRUE(metrics::CheckLabelName(pair.first)) << pair.first;
  }
}

}  // namespace
