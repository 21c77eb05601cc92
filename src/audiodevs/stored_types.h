#pragma once
// The audio devices' stored types ("AudioDevice"). The program's start-up calls this before
// anything is loaded (see storage/value_type_registry.h); calling it again is harmless.

void RegisterAudiodevsStoredTypes();
