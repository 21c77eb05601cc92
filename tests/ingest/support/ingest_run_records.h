#pragma once
// The records a test's program run starts from, written into the program folder's storage
// before the program starts: its configuration, the connection info towards the fake server
// pair, the devices ("Sinus", an emulation device capturing a 1 kHz tone, or a network audio
// unit, and "Null", which plays) and the audio debug switches.

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/program_folder.h"

namespace shell_test {

struct IngestRunRecords {
  std::wstring id = L"e2e";
  uint32_t channels = 1;  // "NumRtpChannels"
  uint16_t selfRtpPort = 0;
  uint16_t serverPortA = 0;
  uint16_t serverPortB = 0;
  bool loopBack = false;
  std::filesystem::path playbackLogFolder;  // where the played audio is logged as PCM WAV; empty: not
  // The capture device the preferences name: the "Sinus" emulation device when empty, else a
  // network audio unit of that id.
  std::wstring captureUnit;
};

void WriteIngestRunRecords(const ProgramFolder& folder, const IngestRunRecords& records);

}  // namespace shell_test
