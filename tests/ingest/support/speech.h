#pragma once
// Speech for the echo measurements: espeak-ng speaks a text in one of its voices, ffmpeg turns
// it into mono 32-bit float at the rate asked.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ingest_test {

// What the far end says (one voice, some 25 s) and what the near end says (another voice).
inline constexpr const char* kFarEndText =
    "The ferry leaves the harbour at seven in the morning and crosses the bay in forty minutes. "
    "Passengers with bicycles board first, then the cars, and the last ones are the lorries with "
    "fresh fish for the market on the other side. On a calm day you can see the lighthouse, the "
    "old fort and the white houses of the village long before the ferry reaches the pier.";
inline constexpr const char* kNearEndText =
    "Please check the second microphone in studio four before the news at noon, and tell the "
    "engineer that the cable on the left desk is loose again.";
inline constexpr const char* kFarEndVoice = "en-us";
inline constexpr const char* kNearEndVoice = "en-us+f3";

// The text spoken by `voice` (an espeak-ng voice such as "en-us" or "en-us+f3") at `rate`, made
// in `folder`. Empty when a tool fails.
std::vector<float> Speak(const std::string& text, const std::string& voice, uint32_t rate,
                         const std::filesystem::path& folder);

// The mean square of samples [from, to); 0 for an empty range.
double MeanSquare(const std::vector<float>& samples, size_t from, size_t to);

}  // namespace ingest_test
