/*
 * Loads, saves and deletes a small JSON file kept beside the program. Loading leaves the caller's
 * values alone unless the whole file parses, and saving replaces the file's content with the one
 * member.
 */
#include "ingest/shell/service_params.h"

#include "foundation/environment/module_names.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/files/text_files.h"
#include "foundation/json/json_parse.h"
#include "foundation/json/json_value.h"
#include "foundation/text/utf8.h"
#include "ingest/shell/console_writer.h"

std::string GetServiceParamsPath() { return GetModuleFileNamePartA(true, false) + ".service.json"; }

void ReadServiceParams(ServiceInfo& info) {
  std::string bytes;
  ErrInfo read = fs::ReadWholeFile(Utf8ToWide(GetServiceParamsPath()), bytes, fs::kMaxSettingsFileBytes);
  // An error left unhandled is reported when its ErrInfo ends; a missing file is normal here, so
  // it is marked before the early return.
  read.MarkHandled();
  if (!read.IsOk()) return;
  // The lines joined without their line ends.
  std::string text;
  // Dropping single bytes cannot damage a character: the bytes of a multi-byte UTF-8 sequence are
  // all 0x80 or above.
  for (char c : bytes) {
    if (c != '\n' && c != '\r') text += c;
  }
  if (text.empty()) return;
  JSON::Value params;
  if (!JSON::ParseUtf8Text(text, params)) return;
  if (params.GetType() != JSON::ValueType::Object) return;
  const JSON::Value* name = params.FindMember(L"ServiceName");
  if (name != nullptr && name->GetType() == JSON::ValueType::String) info.ServiceName = name->GetWString();
}

void WriteServiceParams(const ServiceInfo& info) {
  JSON::Value params;
  params[L"ServiceName"].SetString(info.ServiceName);
  const std::string path = GetServiceParamsPath();
  const std::string text = WideToUtf8(params.ToString());
  // Declared before the file, so that the file object is destroyed first, while this user still
  // exists.
  fs::ScopedFSUser user;
  // Written at its own name: a link there is replaced, never followed (install runs as root).
  std::unique_ptr<fs::IFile> file =
      fs::GetFS().OpenFile(path, fs::kOpenModeCreateOrEmpty | fs::kOpenRegularOnly, 0);
  if (!file) {
    ConsoleWriteNarrow("Can`t open file '" + path + "' for write install parameters");
    return;
  }
  uint32_t written = 0;
  if (file->Write(text.data(), static_cast<uint32_t>(text.size()), written)) file->Flush();
}

void DeleteServiceParams() {
  fs::ScopedFSUser user;
  fs::GetFS().DeleteFile(GetServiceParamsPath());
}
