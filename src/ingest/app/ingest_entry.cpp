/*
 * Chooses between answering a device listing on the console and handing over to the service shell.
 * IngestEntry registers the stored types, then scans the arguments; the first that matches a
 * listing returns 0 without calling the shell. Otherwise the shell gets the whole command line and
 * a factory that makes an IngestApplication when called.
 */
#include "ingest/app/ingest_entry.h"

#include <cwctype>
#include <string_view>
#include <vector>

#include "audiodevs/audio_system.h"
#include "audiodevs/stored_types.h"
#include "brain/stored_types.h"
#include "ingest/app/ingest_application.h"
#include "ingest/records/stored_types.h"
#include "ingest/shell/console_writer.h"
#include "links/stored_types.h"
#include "protocol/fields/stored_types.h"

namespace {

const media::AudioSystemUse g_entryAudioSystemUse;

// The lengths must agree, so "-List" is no match for "L".
bool EqualsIgnoringLocaleCase(std::wstring_view text, std::wstring_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (std::towupper(static_cast<wint_t>(text[i])) != std::towupper(static_cast<wint_t>(word[i]))) return false;
  }
  return true;
}

void WriteNames(const std::vector<media::AudioDeviceRef>& devices, AudioDeviceDirection direction) {
  for (const media::AudioDeviceRef& device : devices) {
    if (device.Type == direction) ConsoleWriteLine(device.Name);
  }
}

}  // namespace

void RegisterProgramStoredTypes() {
  RegisterBrainStoredTypes();
  RegisterLinksStoredTypes();
  RegisterProtocolStoredTypes();
  RegisterAudiodevsStoredTypes();
  RegisterIngestStoredTypes();
}

int IngestEntry(int argc, const wchar_t* const* argv, const ShellEntry& shell) {
  RegisterProgramStoredTypes();
  for (int i = 1; i < argc; ++i) {
    // The first character may be anything: "-L", "/l" and "xL" all ask for the listing.
    std::wstring_view argument(argv[i] != nullptr ? argv[i] : L"");
    // An empty view must not lose a prefix. A bare "L" becomes empty here and so asks for nothing.
    if (!argument.empty()) argument.remove_prefix(1);
    if (EqualsIgnoringLocaleCase(argument, L"L")) {
      ListPlatformDevices();
      return 0;
    }
    if (EqualsIgnoringLocaleCase(argument, L"AL")) {
      ListAsioDrivers();
      return 0;
    }
  }
  return shell(argc, argv, [](const std::shared_ptr<IDebugLog>& log) { return IngestApplication::Create(log); });
}

void ListPlatformDevices() {
  media::AudioSystem& audio = media::AudioSystem::Instance();
  std::vector<media::AudioDeviceRef> devices;
  audio.GetCaptureDevices(devices, {AudioDriverType::Platform}, true);
  ConsoleWriteLine(L"--- Input devices: ---");
  WriteNames(devices, AudioDeviceDirection::Capture);
  // The vector is reused; WriteNames filters by direction, so a capture entry in it cannot appear
  // under the output heading.
  audio.GetPlaybackDevices(devices, {AudioDriverType::Platform}, true);
  ConsoleWriteLine(L"--- Output devices: ---");
  WriteNames(devices, AudioDeviceDirection::Playback);
}

void ListAsioDrivers() {
  std::vector<media::AudioDeviceRef> devices;
  media::AudioSystem::Instance().GetCaptureDevices(devices, {AudioDriverType::ASIO}, true);
  ConsoleWriteLine(L"--- ASIO drivers: ---");
  // No direction filter here: each entry the capture query returns is printed.
  for (const media::AudioDeviceRef& device : devices) ConsoleWriteLine(device.Name);
}
