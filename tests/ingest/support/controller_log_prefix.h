#pragma once
// What every debug log line of the server message controller begins with.

#include <string>

namespace ingest_test {

inline const std::wstring kControllerLogPrefix = L"IngestServerMessageController: ";

}  // namespace ingest_test
