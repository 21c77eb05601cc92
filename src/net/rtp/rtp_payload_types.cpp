/*
 * Answers questions about RTP payload type numbers from constant tables. Two lists of PCM types
 * are merged at compile time into a 256-entry table indexed by the number itself, which the
 * property look-ups read directly. The reverse choice, from rate and channel count to a number,
 * searches the first list only, and a separate list of pairs translates to and from the protocol-0
 * numbers.
 */
#include "net/rtp/rtp_payload_types.h"

#include <array>

namespace Network {

namespace {

struct PcmType {
  uint8_t type;
  uint8_t channels;
  int32_t rate;
  uint8_t bytesPerSample;
};

// The 16-bit types that PayloadTypeFor chooses from.
constexpr PcmType kChoosable[] = {
    {107, 1, 16000, 2},   {113, 1, 32000, 2},   {110, 1, 48000, 2},    //
    {94, 2, 16000, 2},    {95, 2, 48000, 2},                           //
    {96, 4, 16000, 2},    {97, 4, 48000, 2},                           //
    {98, 6, 16000, 2},    {99, 6, 48000, 2},                           //
    {117, 8, 16000, 2},   {118, 8, 32000, 2},   {119, 8, 48000, 2},    //
    {105, 16, 16000, 2},  {112, 16, 32000, 2},  {109, 16, 48000, 2},   //
    {106, 17, 16000, 2},  {111, 17, 32000, 2},  {108, 17, 48000, 2},   //
    {120, 24, 16000, 2},  {121, 24, 32000, 2},  {122, 24, 48000, 2},   //
    {123, 32, 16000, 2},  {124, 32, 32000, 2},  {125, 32, 48000, 2},   //
    {90, 64, 16000, 2},   {91, 64, 48000, 2},                          //
    {114, 96, 16000, 2},  {115, 96, 32000, 2},  {116, 96, 48000, 2},   //
    {92, 128, 16000, 2},  {93, 128, 48000, 2},                         //
};

// The other PCM types: 24-bit stereo, odd channel counts and the protocol-0 twins.
constexpr PcmType kOthers[] = {
    {100, 2, 48000, 3}, {101, 2, 44100, 3}, {102, 5, 16000, 2},  {103, 9, 16000, 2},
    {104, 13, 16000, 2}, {72, 2, 48000, 3}, {74, 2, 44100, 3},   {84, 17, 16000, 2},
    {86, 1, 16000, 2},   {88, 17, 48000, 2},
};

struct Protocol0Pair {
  uint8_t current;
  uint8_t protocol0;
};

// No number stands in both columns, so translating twice in one direction changes nothing more.
// Both numbers of a pair must have equal properties in the tables above: 106 and 84 are both 17
// channels at 16000 Hz.
constexpr Protocol0Pair kProtocol0[] = {{100, 72}, {101, 74}, {106, 84}, {107, 86}, {108, 88}};

// The properties of all 256 values: those without an entry stay zero.
constexpr std::array<PcmType, 256> BuildPropertyTable() {
  // A channel count of 0 marks a number without an entry, so an entry must have at least one
  // channel. The lists share no number; if they did, the later loop would win.
  std::array<PcmType, 256> table{};
  for (const PcmType& entry : kChoosable) table[entry.type] = entry;
  for (const PcmType& entry : kOthers) table[entry.type] = entry;
  return table;
}

constexpr std::array<PcmType, 256> kProperties = BuildPropertyTable();

}  // namespace

bool IsKnownPayloadType(uint8_t payloadType) noexcept {
  return payloadType == 80 || payloadType == 81 || kProperties[payloadType].channels != 0;
}

unsigned BytesPerSampleOfPayloadType(uint8_t payloadType) noexcept {
  return kProperties[payloadType].bytesPerSample;
}

unsigned ChannelsOfPayloadType(uint8_t payloadType) noexcept { return kProperties[payloadType].channels; }

int32_t SampleRateOfPayloadType(uint8_t payloadType) noexcept { return kProperties[payloadType].rate; }

// The first match wins, so each rate and channel count should stand once in kChoosable. 48000 Hz
// with 2 channels gives 95, not the 24-bit type 100, which is in kOthers; 44100 Hz gives 0 for
// every channel count.
uint8_t PayloadTypeFor(int32_t sampleRate, unsigned channels) noexcept {
  for (const PcmType& entry : kChoosable) {
    if (entry.rate == sampleRate && entry.channels == channels) return entry.type;
  }
  return 0;
}

uint8_t PayloadTypeToProtocol0(uint8_t payloadType) noexcept {
  for (const Protocol0Pair& pair : kProtocol0) {
    if (pair.current == payloadType) return pair.protocol0;
  }
  return payloadType;
}

uint8_t PayloadTypeFromProtocol0(uint8_t payloadType) noexcept {
  for (const Protocol0Pair& pair : kProtocol0) {
    if (pair.protocol0 == payloadType) return pair.current;
  }
  return payloadType;
}

bool IsProtocol0PayloadType(uint8_t payloadType) noexcept {
  return PayloadTypeFromProtocol0(payloadType) != payloadType;
}

}  // namespace Network
