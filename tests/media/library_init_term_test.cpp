#include "media/impl/library_init_term.h"

#include <gtest/gtest.h>

#include <barrier>
#include <optional>
#include <thread>
#include <vector>

#include "media/audio_codec_type.h"
#include "media/audio_format.h"
#include "media/media_type.h"

namespace media {
namespace {

// Another unit's static initialiser may use the library: the guard and the tables need no
// constructor to have run.
const bool kNamedDuringStaticInit = [] {
  impl::LibraryInitTerm use;
  return GetAudioCodecTypeName(AudioCodecType::PCM16Fixed) == L"PCM16Fixed";
}();

// These tests own the library's life: no test leaves a use behind.
class LibraryInitTermTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(impl::GetLibraryUserCount(), 0); }
  void TearDown() override { EXPECT_EQ(impl::GetLibraryUserCount(), 0); }
};

void ExpectNotStarted() {
  EXPECT_FALSE(impl::IsLibraryStarted());
  EXPECT_EQ(GetAudioCodecTypeName(AudioCodecType::PCM16Fixed), L"Undefined");
  EXPECT_EQ(GetAudioCodecTypeName(static_cast<AudioCodecType>(31)), L"Undefined");
  EXPECT_EQ(GetAudioCodecTypeByName(L"PCM16Fixed"), AudioCodecType::Undefined);
  EXPECT_EQ(GetMediaTypeName(MediaType::Audio), L"Undefined");
  EXPECT_EQ(GetMediaTypeByName(L"Audio"), MediaType::Undefined);
}

void ExpectStarted() {
  EXPECT_TRUE(impl::IsLibraryStarted());
  EXPECT_EQ(GetAudioCodecTypeName(AudioCodecType::PCM16Fixed), L"PCM16Fixed");
  EXPECT_EQ(GetAudioCodecTypeName(static_cast<AudioCodecType>(31)), L"");
  EXPECT_EQ(GetAudioCodecTypeByName(L"OPUS"), AudioCodecType::OPUS);
  EXPECT_EQ(GetAudioCodecTypeByName(L"opus"), AudioCodecType::Undefined);
  EXPECT_EQ(GetMediaTypeName(MediaType::Video), L"Video");
  EXPECT_EQ(GetMediaTypeName(static_cast<MediaType>(3)), L"");
  EXPECT_EQ(GetMediaTypeByName(L"Audio"), MediaType::Audio);
  EXPECT_EQ(GetMediaTypeByName(L"audio"), MediaType::Undefined);
}

TEST_F(LibraryInitTermTest, NamesExistOnlyWhileTheLibraryIsUsed) {
  EXPECT_TRUE(kNamedDuringStaticInit);
  ExpectNotStarted();
  const uint64_t startUps = impl::GetLibraryStartUpCount();
  const uint64_t tearDowns = impl::GetLibraryTearDownCount();
  {
    const AudioFormat first;
    ExpectStarted();
    // Every other use, copies included, counts on its own; only the last one tears down.
    std::optional<AudioFormat> copy(first);
    EXPECT_EQ(impl::GetLibraryUserCount(), 2);
    copy.reset();
    ExpectStarted();
  }
  ExpectNotStarted();
  EXPECT_EQ(impl::GetLibraryStartUpCount(), startUps + 1);
  EXPECT_EQ(impl::GetLibraryTearDownCount(), tearDowns + 1);

  // A new use after tear-down builds the library again.
  {
    const impl::LibraryInitTerm use;
    ExpectStarted();
  }
  ExpectNotStarted();
  EXPECT_EQ(impl::GetLibraryStartUpCount(), startUps + 2);
  EXPECT_EQ(impl::GetLibraryTearDownCount(), tearDowns + 2);
}

TEST_F(LibraryInitTermTest, EveryCodecTypeNameReadsBack) {
  const impl::LibraryInitTerm use;
  for (int32_t t = 0; t <= 30; ++t) {
    const auto type = static_cast<AudioCodecType>(t);
    const std::wstring_view name = GetAudioCodecTypeName(type);
    ASSERT_FALSE(name.empty()) << t;
    EXPECT_EQ(GetAudioCodecTypeByName(name), type) << t;
  }
  EXPECT_EQ(GetAudioCodecTypeName(AudioCodecType::PCM24FixedPM), L"PCM24FixedPM");
  EXPECT_EQ(GetAudioCodecTypeName(AudioCodecType::AC_OTHER), L"AC_OTHER");
  EXPECT_EQ(GetAudioCodecTypeName(static_cast<AudioCodecType>(-1)), L"");
}

TEST_F(LibraryInitTermTest, ConcurrentFirstUsersStartTheLibraryOnce) {
  constexpr int kThreads = 8;
  const uint64_t startUps = impl::GetLibraryStartUpCount();
  const uint64_t tearDowns = impl::GetLibraryTearDownCount();
  std::barrier together(kThreads);
  std::vector<int> sawNames(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      together.arrive_and_wait();
      {
        const AudioFormat format(AudioCodecType::PCM16Fixed, 48000, 2);
        // No user returns before start-up has finished, so each sees complete tables.
        sawNames[i] = GetAudioCodecTypeName(AudioCodecType::MP3) == L"MP3" &&
                      format.ToString() == L"PCM 16bit fixed LSB-first interleaved 48000Hz stereo";
        // Everybody holds a use at once before anybody gives one back.
        together.arrive_and_wait();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_TRUE(sawNames[i]) << i;
  EXPECT_EQ(impl::GetLibraryStartUpCount(), startUps + 1);
  EXPECT_EQ(impl::GetLibraryTearDownCount(), tearDowns + 1);
  ExpectNotStarted();
}

// Users that come and go on many threads never see a half-built or torn-down library while
// they hold a use.
TEST_F(LibraryInitTermTest, UsesComingAndGoingAlwaysSeeTheTables) {
  constexpr int kThreads = 8;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 200; ++round) {
        const impl::LibraryInitTerm use;
        if (GetAudioCodecTypeByName(L"G726") != AudioCodecType::G726) ++failures[i];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(failures[i], 0) << i;
  ExpectNotStarted();
}

}  // namespace
}  // namespace media
