// The RTP audio client's device callbacks: the capture path writes each captured buffer to the
// RTP stream, the playback path fills each buffer the device asks for from it, the loop-back path
// sends straight back what it reads. Device threads, between a device's Start and Stop; they
// allocate nothing while the device runs in the stream format (PCM32Float), and otherwise convert
// through a buffer made at init.

#include <cstring>

#include "ingest/audio/client/rtp_audio_client.h"

namespace Media {

namespace {

// Frames of `bytes` in the format; a partial frame at the end is not counted.
uint64_t WholeFrames(const media::AudioFormat& format, size_t bytes) {
  const uint32_t frameBytes = format.GetFrameSizeBytes();
  return frameBytes == 0 ? 0 : bytes / frameBytes;
}

float* Samples(const media::AudioBufferPtr& buffer) { return reinterpret_cast<float*>(buffer->GetData()); }

uint64_t SampleCount(const media::AudioBufferPtr& buffer) {
  return buffer->GetNumFrames() * uint64_t{buffer->GetNumChans()};
}

}  // namespace

void RtpAudioClient::OnCaptureData(const uint8_t* data, size_t bytes) {
  const uint64_t start = _captureTiming.Begin();
  CapturePath(data, bytes);
  _captureTiming.End(start);
}

size_t RtpAudioClient::OnPlaybackData(uint8_t* data, size_t bytes) {
  const uint64_t start = _playbackTiming.Begin();
  const size_t filled = PlaybackPath(data, bytes);
  _playbackTiming.End(start);
  return filled;
}

void RtpAudioClient::CapturePath(const uint8_t* data, size_t bytes) {
  if (bytes == 0 || !_captureDeviceFormat || !_captureDeviceFormat->IsValid() || !_captureDeviceBuffer) return;
  const uint64_t frames = WholeFrames(*_captureDeviceFormat, bytes);
  const uint64_t used = frames * _captureDeviceFormat->GetFrameSizeBytes();
  // The view only reads the device's bytes: whatever changes samples works on the client's own
  // stream buffer, so the device's bytes are used in place only while nothing changes them.
  _captureDeviceBuffer->SetExternal(const_cast<uint8_t*>(data), used, used);
  const bool echo = _echoReferenceOn.load(std::memory_order_acquire) && _processor;
  const bool own = _captureConversion || echo || !_captureGains.IsUnity();
  if (own) {
    if (!_captureStreamBuffer || !_captureStreamBuffer->ResizeFrames(frames)) return;
    _captureStreamBuffer->CopyFrames(*_captureDeviceBuffer, 0, 0, frames);
  }
  const media::AudioBufferPtr& buffer = own ? _captureStreamBuffer : _captureDeviceBuffer;

  if (echo) CancelEcho(buffer);
  if (own) _captureGains.Apply(Samples(buffer), SampleCount(buffer));
  if (buffer->IsValid() && buffer->IsPcm()) {
    _rtpIo->Write(buffer);
    _captureRun.Set(true);
  }
  if (_logCapture) _captureLogger.Log(buffer);
}

void RtpAudioClient::CancelEcho(const media::AudioBufferPtr& capture) {
  const uint64_t frames = capture->GetNumFrames();
  const uint64_t needed = frames * capture->GetNumChans();
  _farEnd.Consume(needed, [&](const float* block) {
    if (!_farEndBuffer) return;
    // The view made at init points at the block: nothing is allocated per buffer.
    const uint64_t bytes = needed * sizeof(float);
    _farEndBuffer->SetExternal(const_cast<float*>(block), bytes, bytes);
    // Counted in frames: a buffer need not be a whole number of milliseconds.
    uint64_t processed = 0;
    while (processed < frames) {
      const uint64_t done = _processor->Process(*capture, *_farEndBuffer, *capture, frames - processed);
      if (done == 0) break;
      processed += done;
    }
  });
}

size_t RtpAudioClient::PlaybackPath(uint8_t* data, size_t bytes) {
  if (bytes == 0 || !_playbackDeviceFormat || !_playbackDeviceFormat->IsValid() || !_playbackDeviceBuffer) return 0;
  const uint64_t frames = WholeFrames(*_playbackDeviceFormat, bytes);
  const uint64_t used = frames * _playbackDeviceFormat->GetFrameSizeBytes();
  _playbackDeviceBuffer->SetExternal(data, used, used);
  const media::AudioBufferPtr* stream = &_playbackDeviceBuffer;
  if (_playbackConversion) {
    if (!_playbackStreamBuffer || !_playbackStreamBuffer->ResizeFrames(frames)) {
      std::memset(data, 0, bytes);
      return bytes;
    }
    stream = &_playbackStreamBuffer;
  }
  const media::AudioBufferPtr& buffer = *stream;
  // What the stream does not fill plays as silence.
  std::memset(buffer->GetData(), 0, buffer->GetDataSize());

  if (buffer->IsValid() && buffer->IsPcm()) {
    _rtpIo->Read(buffer);
    _playbackRun.Set(true);
  }
  if (_logPlayback) _playbackLogger.Log(buffer);
  if (_echoReferenceOn.load(std::memory_order_acquire)) _farEnd.Append(Samples(buffer), SampleCount(buffer));
  _playbackGains.Apply(Samples(buffer), SampleCount(buffer));
  if (_playbackConversion) _playbackDeviceBuffer->CopyFrames(*buffer, 0, 0, frames);
  // A trailing partial frame, which no format conversion covers, plays as silence too.
  if (used < bytes) std::memset(data + used, 0, bytes - used);
  return bytes;
}

size_t RtpAudioClient::OnLoopBackData(uint8_t* data, size_t bytes) {
  if (bytes == 0 || !_playbackDeviceFormat || !_loopBackBuffer) return 0;
  std::memset(data, 0, bytes);
  const uint64_t used = WholeFrames(*_playbackDeviceFormat, bytes) * _playbackDeviceFormat->GetFrameSizeBytes();
  _loopBackBuffer->SetExternal(data, used, used);
  _rtpIo->Read(_loopBackBuffer);
  _rtpIo->Write(_loopBackBuffer);
  return bytes;
}

}  // namespace Media
