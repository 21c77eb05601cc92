/*
 * Turns a test's few settings into four typed records and writes each as a JSON file of its own
 * into the program folder's storage. The records are filled first and then written in one loop
 * through their common base, so the program must be started only after this returns.
 */
#include "support/ingest_run_records.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/text/utf8.h"
#include "ingest/records/ingest_config.h"
#include "ingest/records/ingest_connection_info.h"
#include "ingest/records/ingest_debug_data.h"
#include "ingest/records/user_preferences.h"
#include "storage/filer/record_file_names.h"

namespace shell_test {

void WriteIngestRunRecords(const ProgramFolder& folder, const IngestRunRecords& records) {
  QorIngest::IngestConfigValue config;
  config.ResetToDefaults();
  config.Id = records.id;
  config.NumRtpChannels = records.channels;
  config.Version.BuildVersion = L"v0.9.0";
  config.Version.BuildDate = L"Jan  1 2024";
  QorIngest::IngestConnectionInfoValue connection;
  connection.ResetToDefaults();
  connection.SelfRtpPort = records.selfRtpPort;
  connection.ServerTcpPortA = records.serverPortA;
  connection.ServerTcpPortB = records.serverPortB;
  QorIngest::UserPreferencesValue preferences;
  preferences.InputAudioDevice = {L"Sinus", ::AudioDeviceDirection::Capture, ::AudioDriverType::Emulation};
  // A unit id replaces the whole device, driver type included; the emulation device stays only for
  // an empty id.
  if (!records.captureUnit.empty()) {
    preferences.InputAudioDevice = {records.captureUnit, ::AudioDeviceDirection::Capture, ::AudioDriverType::Kestrune};
  }
  preferences.OutputAudioDevice = {L"Null", ::AudioDeviceDirection::Playback, ::AudioDriverType::Emulation};
  QorIngest::IngestDebugDataValue debug;
  debug.LoopBackAudio = records.loopBack;
  // An empty folder leaves the log fields of the debug record as they were constructed.
  if (!records.playbackLogFolder.empty()) {
    debug.LogAudioOutput = true;
    std::filesystem::create_directories(records.playbackLogFolder);
    debug.AudioLogPath = Utf8ToWide(records.playbackLogFolder.string());
    debug.AudioLogCodec = media::AudioCodecType::PCM16Fixed;
  }
  std::filesystem::create_directories(folder.Storage());
  // The list's type is spelled out because the four pointers have different types, from which no
  // common one would be deduced.
  for (const Storage::ValueBase* value :
       std::initializer_list<const Storage::ValueBase*>{&config, &connection, &preferences, &debug}) {
    std::string text;
    const std::wstring type(value->GetTypeName());
    // A failure returns from this function only: the files of earlier records stay and the caller
    // runs on.
    ASSERT_TRUE(value->ToEntryText(text, type).IsOk());
    std::ofstream(folder.Storage() / WideToUtf8(Storage::MakeValueFileName(type, type)), std::ios::binary) << text;
  }
}

}  // namespace shell_test
