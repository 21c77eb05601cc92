// The service parameters file beside the program ("<program path without extension>.service.json",
// {"ServiceName": ...}): written on install, read at every start, deleted on removal, so that a
// service installed under another name keeps that name. Main thread.
#pragma once

#include <string>

#include "ingest/shell/service_runner_interface.h"

// The file's path (UTF-8).
std::string GetServiceParamsPath();
// Takes "ServiceName" from the file when it holds one as a string; a missing, empty or broken
// file changes nothing and is not reported.
void ReadServiceParams(ServiceInfo& info);
// Writes {"ServiceName": name}; when the file cannot be opened says so on the console.
void WriteServiceParams(const ServiceInfo& info);
// Deletes the file; a missing file is no error.
void DeleteServiceParams();
