#include "foundation/debug_log/debug_log_settings.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/errors/system_error.h"
#include "foundation/fs/files/binary_files.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/files/text_files.h"
#include "foundation/json/json_parse.h"
#include "foundation/json/json_value.h"
#include "foundation/text/format.h"
#include "foundation/text/paths.h"
#include "foundation/text/utf8.h"
#include "platform/win32_error.h"

namespace {

using LogStatesData = IDebugLog::LogStatesData;

constexpr const wchar_t* kTestStreamId = L"TestLogStreamId";

// One element of "LogStates": an object with exactly one member, the stream id and its state.
LogStatesData ReadLogState(const JSON::Value& element) {
  LogStatesData data{kTestStreamId, false};
  if (element.GetType() != JSON::ValueType::Object || element.MemberCount() != 1) return data;
  element.ForEachMember([&data](const std::wstring& key, const JSON::Value& value) {
    data.stream_id = key;
    if (value.GetType() == JSON::ValueType::Literal) {
      data.state = value.GetLiteralKind() == JSON::LiteralKind::True;
    } else if (value.GetType() == JSON::ValueType::Integer) {
      data.state = value.GetInt64() != 0;
    }
  });
  return data;
}

void WriteLogState(JSON::Value& element, const LogStatesData& data) { element[data.stream_id].SetBool(data.state); }

// The settings file's bytes, empty when it cannot be read. `absent` tells a file that is not there
// or is empty, which gets the defaults written, from one that cannot be read (larger than a
// settings file may be, not a regular file, or unreadable), which is left as the operator has it
// and whose `refusal` says why.
struct SettingsText {
  std::string bytes;
  bool absent = false;
  std::wstring refusal;
};

// Why a settings file that is there cannot be read.
std::wstring UnreadableReason(uint32_t code) {
  if (code == platform::kErrorNotRegularFile) return L"it is not a regular file";
  if (code == platform::kErrorFileTooLarge) {
    return FormatWString(L"it holds more than %llu bytes", static_cast<unsigned long long>(fs::kMaxSettingsFileBytes));
  }
  return FormatWString(L"it cannot be read (error %u: %ls)", code, std::wstring(SystemMessageText(code)).c_str());
}

SettingsText ReadSettingsText(const std::wstring& path) {
  SettingsText text;
  const ErrInfo read = fs::ReadWholeFile(path, text.bytes, fs::kMaxSettingsFileBytes).MarkHandled();
  if (read.IsOk()) {
    text.absent = text.bytes.empty();
    return text;
  }
  text.bytes.clear();
  const uint32_t code = static_cast<uint32_t>(read.GetCode());
  text.absent = code == platform::kErrorFileNotFound;
  // A file in a folder that is not there is missing too (and cannot be written either).
  if (!IsPathNotFoundError(code)) text.refusal = UnreadableReason(code);
  return text;
}

}  // namespace

std::wstring MakeSettingsFilePath(const std::wstring& appFolder, const std::wstring& name) {
  return appFolder + L"/" + name + L".log_settings.json";
}

std::wstring GetTempFolderPath() {
  const char* tmp = std::getenv("TMPDIR");
  std::wstring folder = tmp != nullptr && tmp[0] != '\0' ? Utf8ToWide(tmp) : std::wstring(L"/tmp");
  while (!folder.empty() && folder.back() == L'\0') folder.pop_back();
  return WithTrailingSeparator(std::move(folder));
}

std::wstring ResolveLogFolder(std::wstring folder, const std::wstring& appFolder) {
  if (!folder.empty() && folder.back() == L'/') folder.pop_back();
  if (folder.empty() || folder == L".") return appFolder;
  if (folder.size() == 1) return folder;
  if (folder.front() == L'/') return folder;
  return appFolder + L"/" + folder;
}

bool WriteDefaultSettingsFile(const std::wstring& path, const LogStreamTable& streams) {
  JSON::Value root;
  root[L"LogFolderPath"].SetString(GetTempFolderPath());
  root[L"LogSegmentSize"].SetUInt64(DebugLogSettings{}.LogSegmentSize);
  root[L"TotalBytesLimit"].SetUInt64(DebugLogSettings{}.TotalBytesLimit);
  root[L"MaxDaysKeepAlive"].SetUInt32(DebugLogSettings{}.MaxDaysKeepAlive);
  root[L"LoggingLevel"].SetInt32(DebugLogSettings{}.LoggingLevel);
  root[L"TimeLogging"].SetBool(true);
  root[L"ThreadIdLogging"].SetBool(true);
  root[L"UseFilesFilter"].SetBool(true);
  root[L"EntriesPerMinute"].SetUInt32(DebugLogSettings{}.EntriesPerMinute);
  root[L"WriteToDisk"].SetBool(true);
  std::vector<LogStatesData> states;
  for (const auto& [id, on] : streams) states.push_back({id, on});
  if (states.empty()) states.push_back({kTestStreamId, false});
  JSON::SetArrayOf(root, L"LogStates", states, WriteLogState);
  const std::string bytes = root.ToUtf8();
  fs::ScopedFSUser user;
  return fs::WriteStringToFile(path, bytes).MarkHandled().IsOk();
}

std::wstring SettingsFileNotice(const std::wstring& path, const std::wstring& reason) {
  return L"Log settings file '" + path + L"' cannot be used: " + reason +
         L"; the default settings apply and the file is left as it is";
}

std::wstring LoadSettingsFile(const std::wstring& settingsPath, const std::wstring& appFolder,
                              DebugLogSettings& settings, LogStreamTable& streams) {
  std::wstring path = settingsPath;
  NormalizePath(path);
  SettingsText text = ReadSettingsText(path);
  if (text.absent) {
    WriteDefaultSettingsFile(path, streams);
    text = ReadSettingsText(path);
    if (text.bytes.empty()) return {};
  }
  std::wstring refusal = std::move(text.refusal);
  JSON::Value root;
  const bool parsed = JSON::ParseUtf8Text(text.bytes, root);
  if (!parsed || root.GetType() != JSON::ValueType::Object) {
    // Empty bytes here were not read: their refusal is said already, or the folder is missing.
    if (refusal.empty() && !text.bytes.empty()) {
      refusal = parsed ? L"it does not hold a JSON object" : L"it is not valid JSON";
    }
    root = JSON::Object();  // every setting takes its value when absent
  }
  std::wstring notice = refusal.empty() ? std::wstring() : SettingsFileNotice(path, refusal);

  // An empty value means the application folder, not the root.
  std::wstring base = root.GetWStringOr(L"LogFolderPath", GetTempFolderPath());
  std::wstring folder = base.empty() ? std::wstring() : WithTrailingSeparator(std::move(base));
  folder = ResolveLogFolder(folder + settings.logName + L".logs", appFolder);
  {
    fs::ScopedFSUser user;
    fs::GetFS().CreateDirectory(folder);  // one level; an existing folder is fine
  }
  NormalizePath(folder);
  RemoveTrailingSeparator(folder);
  settings.logFolder = folder;

  const DebugLogSettings defaults;
  settings.LogSegmentSize = root.GetUInt64Or(L"LogSegmentSize", defaults.LogSegmentSize);
  settings.TotalBytesLimit = root.GetUInt64Or(L"TotalBytesLimit", defaults.TotalBytesLimit);
  settings.MaxDaysKeepAlive = root.GetUInt32Or(L"MaxDaysKeepAlive", defaults.MaxDaysKeepAlive);
  settings.LoggingLevel = root.GetInt32Or(L"LoggingLevel", defaults.LoggingLevel);
  settings.TimeLogging = root.GetBoolOr(L"TimeLogging", defaults.TimeLogging);
  settings.ThreadIdLogging = root.GetBoolOr(L"ThreadIdLogging", defaults.ThreadIdLogging);
  settings.UseFilesFilter = root.GetBoolOr(L"UseFilesFilter", defaults.UseFilesFilter);
  settings.EntriesPerMinute = root.GetUInt32Or(L"EntriesPerMinute", defaults.EntriesPerMinute);
  settings.WriteToDisk = root.GetBoolOr(L"WriteToDisk", defaults.WriteToDisk);
  settings.StackDumpInDebug = root.GetBoolOr(L"StackDumpInDebug", defaults.StackDumpInDebug);

  const JSON::Value* states = root.FindMember(L"LogStates");
  if (states == nullptr || states->GetType() != JSON::ValueType::Array) return notice;
  std::vector<LogStatesData> items;
  try {
    root.GetArrayOf(L"LogStates", items, ReadLogState);
  } catch (const JSON::ListTooLong&) {
    return notice;  // no list of this program's streams; every stream keeps its state
  }
  for (LogStatesData& item : items) {
    if (!item.stream_id.empty()) streams[std::move(item.stream_id)] = item.state;
  }
  return notice;
}
