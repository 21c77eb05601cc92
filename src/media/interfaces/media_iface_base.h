#pragma once
// The common base of the media stream graph's interfaces (media files and their channels,
// pre-rollers, converters, resamplers, mixers, decoders, encoders). Every interface derives from
// it virtually, so an object holds one base however many interfaces it implements, and any view
// of an object can be asked for its view as another interface without run-time type
// information: the object answers with itself, or null when it does not implement it. The views
// are not reference counted; they live as long as the object, which callers keep through their
// own shared pointers. Destroying the object through any view destroys all of it.

#include <cstdint>

namespace media {

class IMediaSource;
class IMediaConnPoint;
class IPositionable;
class IPositionableMediaSource;
class IMediaFile;
class IMediaProcessor;
class IAudioStreamDecoder;
class IAudioStreamEncoder;
class IVideoPrerollProcessor;
class IAudioStreamResampler;
class IAudioStreamChannelMixer;

// The fixed numbering of the typed queries, 1 to 32. Numbers without a name here belong to
// interfaces no class implements (video decoders and encoders, among others); they stay
// reserved, so that the numbers below never move.
enum class MediaIfaceQuery : uint32_t {
  MediaSource = 1,
  MediaConnPoint = 2,
  Positionable = 5,
  PositionableMediaSource = 6,
  MediaFile = 7,
  MediaProcessor = 8,
  AudioStreamDecoder = 10,
  AudioStreamEncoder = 12,
  VideoPrerollProcessor = 15,
  AudioStreamResampler = 25,
  AudioStreamChannelMixer = 26,
};

inline constexpr uint32_t kMediaIfaceQueryCount = 32;

class IMediaIfaceBase {
 public:
  virtual ~IMediaIfaceBase() = default;

  // The typed queries, in query order; each answers this object's view as that interface.
  virtual IMediaSource* AsMediaSource() { return nullptr; }                                // 1
  virtual IMediaConnPoint* AsMediaConnPoint() { return nullptr; }                          // 2
  virtual IPositionable* AsPositionable() { return nullptr; }                              // 5
  virtual IPositionableMediaSource* AsPositionableMediaSource() { return nullptr; }        // 6
  virtual IMediaFile* AsMediaFile() { return nullptr; }                                    // 7
  virtual IMediaProcessor* AsMediaProcessor() { return nullptr; }                          // 8
  virtual IAudioStreamDecoder* AsAudioStreamDecoder() { return nullptr; }                  // 10
  virtual IAudioStreamEncoder* AsAudioStreamEncoder() { return nullptr; }                  // 12
  virtual IVideoPrerollProcessor* AsVideoPrerollProcessor() { return nullptr; }            // 15
  virtual IAudioStreamResampler* AsAudioStreamResampler() { return nullptr; }              // 25
  virtual IAudioStreamChannelMixer* AsAudioStreamChannelMixer() { return nullptr; }        // 26

 protected:
  IMediaIfaceBase() = default;
  IMediaIfaceBase(const IMediaIfaceBase&) = default;
  IMediaIfaceBase& operator=(const IMediaIfaceBase&) = default;
};

}  // namespace media
