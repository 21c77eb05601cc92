#pragma once
// The label vocabulary of the RTP graph's metrics: series are told apart by labels, never by
// family names alone. Label names, ready (name, value) pairs and the per-stream "device_id" pair;
// every registering or labelling part of the graph takes its labels from here. Constants, so
// readable before anything is built and from any thread.

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/metrics/labels.h"

namespace Network {

// A label name and its value.
using MetricLabel = std::pair<std::string_view, std::string_view>;

// Label names.
inline constexpr std::string_view kDeviceIdLabel = "device_id";     // the stream's own name
inline constexpr std::string_view kCompIdLabel = "comp_id";         // the kind of component
inline constexpr std::string_view kParamIdLabel = "param_id";       // the quantity measured
inline constexpr std::string_view kNetLabel = "net";                // the receiving input, "0" or "1"
inline constexpr std::string_view kObservationPeriodLabel = "observation_period";

// "comp_id" pairs.
inline constexpr MetricLabel kCompReceiver{kCompIdLabel, "receiver"};
inline constexpr MetricLabel kCompRtpSender{kCompIdLabel, "rtp_sender"};
inline constexpr MetricLabel kCompSoxrStretchBuffer{kCompIdLabel, "soxr_stretch_buffer"};
inline constexpr MetricLabel kCompBypassStretchBuffer{kCompIdLabel, "bypass_stretch_buffer"};
// Components of the wider product that no series of this program carries.
inline constexpr MetricLabel kCompRtpMixer{kCompIdLabel, "rtp_mixer"};
inline constexpr MetricLabel kCompSoxr{kCompIdLabel, "soxr"};
inline constexpr MetricLabel kCompStretchBuffer{kCompIdLabel, "stretch_buffer"};
inline constexpr MetricLabel kCompAsyncChannelsStretchBuffer{kCompIdLabel, "async_channels_stretch_buffer"};
inline constexpr MetricLabel kCompSyncChannelsStretchBuffer{kCompIdLabel, "sync_channels_stretch_buffer"};
inline constexpr MetricLabel kCompSoxrStretchBufferOnPush{kCompIdLabel, "soxr_stretch_buffer_on_push"};
inline constexpr MetricLabel kCompSoxrStretchBufferOnPull{kCompIdLabel, "soxr_stretch_buffer_on_pull"};

// "param_id" pairs, one per series.
inline constexpr MetricLabel kParamProcessingTotalTime{kParamIdLabel, "processing_total_time"};
inline constexpr MetricLabel kParamProcessingIdleTime{kParamIdLabel, "processing_idle_time"};
inline constexpr MetricLabel kParamPacketsCount{kParamIdLabel, "packets_count"};
inline constexpr MetricLabel kParamTotalDataProcessed{kParamIdLabel, "total_data_processed"};
inline constexpr MetricLabel kParamDecodingTime{kParamIdLabel, "decoding_time"};
inline constexpr MetricLabel kParamTotalAudioProcessedMks{kParamIdLabel, "total_audio_processed_mks"};
inline constexpr MetricLabel kParamTotalStreamErrors{kParamIdLabel, "total_stream_errors"};
inline constexpr MetricLabel kParamDroppedPackets{kParamIdLabel, "dropped_packets"};
inline constexpr MetricLabel kParamForeignDatagrams{kParamIdLabel, "foreign_datagrams"};
inline constexpr MetricLabel kParamEncodingTimeStatistics{kParamIdLabel, "encoding_time_statistics"};
inline constexpr MetricLabel kParamSendPacketsTimeStatistics{kParamIdLabel, "send_packets_time_statistics"};
inline constexpr MetricLabel kParamTxStreamRateRatioPpm{kParamIdLabel, "tx_stream_rate_ratio_ppm"};
inline constexpr MetricLabel kParamPullErrors{kParamIdLabel, "pull_errors"};
inline constexpr MetricLabel kParamPushErrors{kParamIdLabel, "push_errors"};
inline constexpr MetricLabel kParamBufferSize{kParamIdLabel, "buffer_size"};
inline constexpr MetricLabel kParamBufferPushTime{kParamIdLabel, "buffer_push_time"};
inline constexpr MetricLabel kParamBufferPullTime{kParamIdLabel, "buffer_pull_time"};
inline constexpr MetricLabel kParamLastPullErrTime{kParamIdLabel, "last_pull_err_time"};
inline constexpr MetricLabel kParamLastPushErrTime{kParamIdLabel, "last_push_err_time"};
inline constexpr MetricLabel kParamLastDropPacketTime{kParamIdLabel, "last_drop_packet_time"};
inline constexpr MetricLabel kParamIoRatio{kParamIdLabel, "io_ratio"};
inline constexpr MetricLabel kParamResamplingTime{kParamIdLabel, "resampling_time"};
inline constexpr MetricLabel kParamConversionTime{kParamIdLabel, "conversion_time"};
inline constexpr MetricLabel kParamDescription{kParamIdLabel, "description"};
// Quantities of the wider product that no series of this program carries.
inline constexpr MetricLabel kParamRxStreamRateRatioPpm{kParamIdLabel, "rx_stream_rate_ratio_ppm"};
inline constexpr MetricLabel kParamMixerCycleTotalTime{kParamIdLabel, "mixer_cycle_total_time"};
inline constexpr MetricLabel kParamMixerCycleIdleTime{kParamIdLabel, "mixer_cycle_idle_time"};
inline constexpr MetricLabel kParamMixerCycleRtpExchangeTime{kParamIdLabel, "mixer_cycle_rtp_exchange_time"};
inline constexpr MetricLabel kParamMixerCycleMixingTime{kParamIdLabel, "mixer_cycle_mixing_time"};
inline constexpr MetricLabel kParamCycleInBufClearTime{kParamIdLabel, "cycle_in_buf_clear_time"};
inline constexpr MetricLabel kParamCycleOutBufClearTime{kParamIdLabel, "cycle_out_buf_clear_time"};
inline constexpr MetricLabel kParamNumberOfMixerThreads{kParamIdLabel, "number_of_mixer_threads"};
inline constexpr MetricLabel kParamNumberOfMixerChannels{kParamIdLabel, "number_of_mixer_channels"};
inline constexpr MetricLabel kParamNumberOfMixerConnections{kParamIdLabel, "number_of_mixer_connections"};
inline constexpr MetricLabel kParamMixerCycleBurstCount{kParamIdLabel, "mixer_cycle_burst_count"};
inline constexpr MetricLabel kParamMixerNumBurstThreads{kParamIdLabel, "mixer_num_burst_threads"};
inline constexpr MetricLabel kParamMixerSyncErrors{kParamIdLabel, "mixer_sync_errors"};
inline constexpr MetricLabel kParamMixerInterEcErrors{kParamIdLabel, "mixer_inter_ec_errors"};
inline constexpr MetricLabel kParamMixerUpdateConnectionsTime{kParamIdLabel, "mixer_update_connections_time"};
inline constexpr MetricLabel kParamTotalPacketsDropped{"param", "total_packets_dropped"};

// Series that a text dump never resets: they run over the life of their object.
inline constexpr MetricLabel kObservationPeriodLifecycle{kObservationPeriodLabel, "lifecycle"};
// The receiving inputs, by input number.
inline constexpr std::array<MetricLabel, 2> kNetInputs{{{kNetLabel, "0"}, {kNetLabel, "1"}}};

// ("device_id", the name in UTF-8): the one pair made at run time, one per stream.
std::pair<std::string, std::string> MakeDeviceIdLabel(std::wstring_view name);

// Adds each pair whose name `labels` does not hold yet: of two pairs with one name, the first
// stays.
void AddLabels(metrics::Labels& labels, std::initializer_list<MetricLabel> pairs);
// A label map of the pairs, the first of each name kept.
metrics::Labels MakeLabels(std::initializer_list<MetricLabel> pairs);

// {"comp_id": "rtp_mixer"}, ready made for the wider product's mixer.
const metrics::Labels& RtpMixerLabels();

}  // namespace Network
