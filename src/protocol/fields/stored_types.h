#pragma once
// The server protocol's stored types ("ClientRtpParams", "QorConnectionInfo", "DeviceVersion",
// "ClientRedundancyState").
// The program's start-up calls this before anything is loaded (see
// storage/value_type_registry.h); calling it again is harmless.

void RegisterProtocolStoredTypes();
