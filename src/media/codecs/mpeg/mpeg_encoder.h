#pragma once
// MPEG audio encoding behind one interface: layer II through TwoLAME, layer III through LAME.
// A parameter record describes the wanted stream, Validate brings it into the ranges the
// standard allows, Encoder::Create makes and sets up the encoder of its layer, and the encoder
// turns PCM (16- or 32-bit integers, 32- or 64-bit floats; interleaved or one array per channel)
// into MPEG frames in a caller's buffer. An encoder is used by one thread at a time; encoders may
// be created on several threads at once.

#include <cstdint>
#include <memory>

namespace MPEG {

// Bits of EncoderParams::Flags. The first four are the MPEG header flags in the order of the
// codec parameters' flags, so they carry over with a mask of 0xF.
enum EncoderFlag : uint32_t {
  kFlagCopyright = 0x1,
  kFlagOriginal = 0x2,
  kFlagCrc = 0x4,
  kFlagPrivate = 0x8,         // layer III
  kFlagCbr = 0x10,
  kFlagVbr = 0x20,            // Validate refuses it for layer II
  kFlagAbr = 0x40,            // layer III
  kFlagVbrRh = 0x100,         // layer III: LAME's vbr_rh instead of vbr_mtrh
  kFlagNoReservoir = 0x200,   // layer III: no bit reservoir in VBR
  kFlagStrictIso = 0x400,     // layer III
  kFlagVbrTag = 0x800,        // layer III: the "Xing"/"Info" frame
  kFlagId3Auto = 0x1000,      // layer III: ID3 tags written by the library
  kFlagVbrHardMin = 0x2000,   // layer III: the VBR minimum also for silent frames
};
inline constexpr uint32_t kLayer3OnlyFlags = 0x3F00;

// Results of Setup, the encode calls and Flush.
enum EncodeStatus : int {
  kStatusNoMemory = 0,         // layer III only
  kStatusFailed = 1,
  kStatusBufferTooSmall = 2,
  kStatusOk = 3,               // the bytes written may be 0: the libraries buffer whole frames
};

struct EncoderParams {
  double Scale = 1.0;            // input gain handed to the library
  uint32_t InSampleRate = 44100; // Hz
  uint32_t OutSampleRate = 0;    // Hz; 0 = the input rate
  int32_t Channels = 0;          // 1 or 2; 0 = as the mode implies
  uint16_t Mode = 1;             // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
  uint16_t Layer = 2;            // 2 or 3
  uint32_t Flags = kFlagCrc | kFlagCbr;
  int32_t BitRate = 192;         // kbit/s: CBR rate, ABR mean or VBR minimum
  int32_t MaxBitRate = 0;        // kbit/s: VBR maximum; 0 = none
  // Layer II: 0 = quick mode off, n > 0 = quick mode with a count of n + 1; layer III: LAME's
  // quality 0 (best) to 9.
  int32_t Quality = 0;
  // Layer II: the VBR level; layer III: LAME's VBR quality 0 to 9.
  int32_t VbrQuality = 5;

  // The defaults above for the layer (3, or 2 for any other value); layer III takes quality 3
  // and VBR quality 4.
  void Defaults(uint16_t layer);
  // 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 Hz.
  bool HasValidSampleRate() const;
  // The first bit rate of the layer's table (by the output rate below or from 30000 Hz) not
  // below the request, or the table's last; 0 for a layer outside 1 to 3.
  int32_t SnapBitRate(int32_t kbps) const;
  // Checks the record and brings it into the standard's ranges in place: a rate mode (CBR when
  // none is set), a channel mode that suits the channels, bit rates of the tables, and for
  // layer II only the combinations the standard allows. False when it cannot.
  bool Validate();
};

class Encoder {
 public:
  // Makes and sets up the encoder of the parameters' layer: null for a layer other than 2 or 3,
  // for layer II below 16000 Hz or at a rate outside the table, and when Setup fails.
  static std::unique_ptr<Encoder> Create(const EncoderParams& params);

  // Releases the library state, then the library use.
  virtual ~Encoder() = default;

  // Configures the library from the kept parameters (clamping them to the library's ranges):
  // kStatusOk, or kStatusFailed for parameters the layer or the library refuses.
  virtual int Setup() = 0;
  // Releases the library state; Setup may run again.
  virtual void Close() = 0;
  // The most bytes an encode call of `samplesPerChannel` samples may produce.
  virtual int MaxOutputBytes(uint32_t samplesPerChannel) const = 0;
  // The kept parameters, as Setup left them.
  virtual const EncoderParams& GetParams() const = 0;

  // Encodes `samplesPerChannel` frames into `out` (capacity bytes); `written` is the byte count.
  // Floats are full scale at 1.0, 16-bit and 32-bit integers use their whole range. Without
  // library state (after Close or a failed Setup) kStatusFailed.
  virtual int EncodeInterleaved(const double* samples, int samplesPerChannel, uint8_t* out,
                                int capacity, int& written) = 0;
  virtual int EncodeInterleaved(const float* samples, int samplesPerChannel, uint8_t* out,
                                int capacity, int& written) = 0;
  virtual int EncodeInterleaved(const int32_t* samples, int samplesPerChannel, uint8_t* out,
                                int capacity, int& written) = 0;
  virtual int EncodeInterleaved(const int16_t* samples, int samplesPerChannel, uint8_t* out,
                                int capacity, int& written) = 0;
  // One array per channel; `right` is not read for a single channel (it may be null).
  virtual int EncodePlanar(const double* left, const double* right, int samplesPerChannel,
                           uint8_t* out, int capacity, int& written) = 0;
  virtual int EncodePlanar(const float* left, const float* right, int samplesPerChannel,
                           uint8_t* out, int capacity, int& written) = 0;
  virtual int EncodePlanar(const int32_t* left, const int32_t* right, int samplesPerChannel,
                           uint8_t* out, int capacity, int& written) = 0;
  virtual int EncodePlanar(const int16_t* left, const int16_t* right, int samplesPerChannel,
                           uint8_t* out, int capacity, int& written) = 0;
  // Emits what the library still holds, the last frame padded with silence.
  virtual int Flush(uint8_t* out, int capacity, int& written) = 0;

 protected:
  Encoder() = default;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
};

}  // namespace MPEG
