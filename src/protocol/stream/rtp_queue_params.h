#pragma once
// Receive-queue settings of an RTP stream: the queue depth and its maximum, and the kind and
// arguments of the stretch buffer behind it. Carried in the ingest's state record
// ("rtp_queue_params") and in the client RTP parameters ("RtpQueueParams").

#include <cstdint>
#include <string>

#include "foundation/json/field_table.h"
#include "protocol/stream/rtp_stream_enums.h"

namespace Network {

struct StretchBufferParams {
  StretchBufferType Type = StretchBufferType::Default;
  std::wstring Args;  // engine arguments

  bool operator==(const StretchBufferParams&) const = default;

  // {"Type": name, "Args"}.
  void ToJson(JSON::Value& json) const;
  // "Type" by name (absent or unknown: Default), "Args" or empty; always true.
  bool FromJson(const JSON::Value& json);

  static const JSON::FieldTable<StretchBufferParams>& Fields();
};

struct RtpQueueParams {
  uint32_t RecvDelayMax = 30;
  uint32_t RecvDelay = 15;
  ::Network::StretchBufferParams StretchBufferParams;

  // Both delays, the stretch-buffer type and its arguments equal.
  bool operator==(const RtpQueueParams&) const = default;

  // {"RecvDelayMax", "RecvDelay", "StretchBufferParams": {...}}.
  void ToJson(JSON::Value& json) const;
  // An absent or unreadable delay keeps the value held before reading; the stretch-buffer
  // parameters read from their object (absent: as from an empty one). Always true.
  bool FromJson(const JSON::Value& json);

  static const JSON::FieldTable<RtpQueueParams>& Fields();
};

}  // namespace Network
