#include "media/loggers/audio_logger.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <stdexcept>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/workers/background_worker.h"
#include "media/audio_sample_traits.h"
#include "media/codecs/mpeg/mpeg_audio_codec_parameters.h"
#include "media/codecs/mpeg/mpeg_encoder.h"
#include "media/loggers/audio_log_retention.h"
#include "media/loggers/audio_log_writer.h"
#include "media/loggers/file_writer.h"
#include "media/loggers/wave_file_writer2.h"

namespace media {
namespace {

constexpr uint64_t kDefaultBlockMs = 100;
// The audio the worker may have queued before blocks are dropped: a disk slow for a moment, or a
// worker busy with other files, loses nothing.
constexpr uint64_t kQueuedMs = 1000;
// A drop run that goes on is said once a minute.
constexpr uint64_t kDropLineTicks = 60 * foundation::kTicksPerSecond;
constexpr int kDropLogLevel = 0;
constexpr uint32_t kMaxWaveChannels = 8;
constexpr uint32_t kMaxMp3Channels = 2;

ErrInfo Failed(const char* method, const wchar_t* text) {
  ErrInfo result(method, __FILE__, __LINE__);
  result.SetText(text);
  return result;
}

// The bit rate of the MP3 log: the format's own, 64 kbit/s for a format without parameters.
int32_t Mp3BitRate(const AudioFormat& format) {
  const CodecParametersPtr& parameters = format.GetCodecParameters();
  if (!parameters) return 64;
  if (const Mp3AudioCodecParameters* mp3 = parameters->AsMp3()) {
    return static_cast<int32_t>(std::min<uint32_t>(mp3->BitRate, INT32_MAX));
  }
  return MPEG::EncoderParams().BitRate;
}

// The blocks made at Init: the one being filled and those of kQueuedMs of audio, at least two.
size_t BlockCount(uint64_t blockMs) {
  const uint64_t queued = std::max<uint64_t>(2, (kQueuedMs + blockMs - 1) / blockMs);
  return static_cast<size_t>(queued + 1);
}

}  // namespace

AudioLogger::AudioLogger(std::shared_ptr<os::BackgroundWorker> worker)
    : _worker(std::move(worker)), _writer(impl::AudioLogWriter::Create()) {}

AudioLogger::~AudioLogger() { Stop(false).MarkHandled(); }

ErrInfo AudioLogger::Init(const AudioLoggerSettings& settings) {
  constexpr const char* kMethod = "media::AudioLogger::Init";
  if (_started) return Failed(kMethod, L"Cannot init: already started");
  if (settings.ParentFolder.empty()) return Failed(kMethod, L"Cannot init: parent folder is empty");
  // Periods of 0 minutes cannot be told apart.
  if (settings.PeriodMinutes == 0) return Failed(kMethod, L"Cannot init: file period is 0 minutes");

  const AudioFormat& format = settings.Format;
  const AudioCodecType type = format.GetCodecType();
  AudioLoggerMode mode = AudioLoggerMode::Raw;
  AudioFormatPtr logged;
  uint64_t blockSize = settings.BlockMs;
  // Raw blocks are counted in bytes, not time: as many of them as of the default length.
  uint64_t blockMs = kDefaultBlockMs;
  if (IsValidAudioCodecType(type)) {
    if (!format.IsValid()) return Failed(kMethod, L"Cannot init: invalid file format");
    if (IsPcmAudioCodecType(type)) {
      const AudioSampleTraits& traits = GetAudioSampleTraits(type);
      if (traits.IsPlanar || traits.IsMsbFirst) {
        return Failed(kMethod, L"Cannot init: not possible PCM format for RIFF/WAVE");
      }
      mode = AudioLoggerMode::Wave;
      logged = MakeSharedAudioFormatCopy(format);
      logged->SetNumChans(std::min(format.GetNumChans(), kMaxWaveChannels));
    } else if (type == AudioCodecType::MP3) {
      mode = AudioLoggerMode::Mp3;
      logged = std::make_shared<AudioFormat>(AudioCodecType::PCM32Float, format.GetSampleFreq(),
                                             std::min(format.GetNumChans(), kMaxMp3Channels));
    } else {
      return Failed(kMethod, L"Cannot init: unimplemented file format");
    }
    // Whole frames only: a block that ended inside a frame would shift the channels of every
    // block after it.
    if (settings.BlockMs != 0) blockMs = settings.BlockMs;
    blockSize = blockMs * logged->GetSampleFreq() / 1000 * logged->GetFrameSizeBytes();
  }
  if (blockSize == 0) return Failed(kMethod, L"Cannot init: zero length buffer-accumulator");

  auto setup = std::make_shared<impl::AudioLogSetup>();
  setup->codecType = type;
  setup->rawExtension = settings.RawExtension;
  if (settings.FlatNames) setup->flatPrefix = settings.NamePrefix;
  setup->keepDays = settings.KeepDays;
  if (logged) setup->frameBytes = logged->GetFrameSizeBytes();
  switch (mode) {
    case AudioLoggerMode::Wave: {
      const AudioSampleTraits& traits = GetAudioSampleTraits(type);
      const uint32_t channels = logged->GetNumChans();
      setup->silence = traits.BitsPerSample == 8 ? 0x80 : 0;  // 8-bit samples are unsigned
      setup->factory = [channels, traits](const std::wstring& path, uint32_t rate) {
        std::unique_ptr<RIFF::IWaveFileWriter2> writer = RIFF::CreateWaveFileWriter2(path);
        writer->Open(rate, channels, traits.BitsPerSample, traits.IsFloat);
        return std::unique_ptr<cmn::IFileDestination>(std::move(writer));
      };
      break;
    }
    case AudioLoggerMode::Mp3: {
      MPEG::EncoderParams params;
      params.Defaults(3);
      params.InSampleRate = format.GetSampleFreq();
      params.BitRate = Mp3BitRate(format);
      params.Quality = 5;
      params.Mode = format.GetNumChans() == 1 ? 3 : 1;
      // Kept as asked, for the encoders of audio at other rates.
      setup->encoderParams = params;
      std::unique_ptr<MPEG::Encoder> encoder;
      if (params.Validate()) encoder = MPEG::Encoder::Create(params);
      if (!encoder) return Failed(kMethod, L"Cannot init: Writer/codec creation error");
      setup->encoder = std::move(encoder);
      setup->silence = 0;
      [[fallthrough]];
    }
    default:
      setup->factory = [](const std::wstring& path, uint32_t) {
        return std::unique_ptr<cmn::IFileDestination>(std::make_unique<FileWriter>(path));
      };
      break;
  }

  _settings = settings;
  _parentFolder = std::make_shared<const std::wstring>(settings.ParentFolder);
  _loggedFormat = std::move(logged);
  _conversion = AudioBufferPtr();
  _blockSize = blockSize;
  _writer->PrepareBlocks(BlockCount(blockMs), blockSize);
  if (_block == nullptr) _block = _writer->TakeBlock(blockSize);
  _block->bytes.resize(blockSize);
  _fill = 0;
  _fileDate.Clear();
  _filePeriod = 0;
  _rateChanged = false;
  _gapBlocks = 0;
  _tailBlocks = 0;
  _setup = std::move(setup);
  _mode = mode;
  return ERR_INFO(kMethod);
}

ErrInfo AudioLogger::Start() {
  constexpr const char* kMethod = "media::AudioLogger::Start";
  if (_started) return ERR_INFO(kMethod);
  if (_mode == AudioLoggerMode::Unset) return Failed(kMethod, L"Cannot start: not initialized");
  _worker->Post(_writer->Jobs(), [parent = _parentFolder] { impl::AudioLogWriter::CreateParentFolder(*parent); });
  _started = true;
  return ERR_INFO(kMethod);
}

ErrInfo AudioLogger::Stop(bool wait) {
  constexpr const char* kMethod = "media::AudioLogger::Stop";
  if (!_started) return ERR_INFO(kMethod);
  _started = false;
  // The drops since the last line are said now: nothing may follow to say them.
  if (_unsaidDrops != 0) SayDrops();
  // The blocks dropped since the last one posted are the file's end, unless the file never began
  // (its first block was dropped too).
  const uint64_t tail = _fileOpenPending ? 0 : _gapBlocks;
  _worker->Post(_writer->Jobs(), [writer = _writer.get(), tail, bytes = _blockSize] {
    writer->Close(tail, static_cast<size_t>(bytes));
  });
  _fileDate.Clear();
  _filePeriod = 0;
  _fileOpenPending = false;
  _gapBlocks = 0;
  _tailBlocks = 0;
  if (wait) _worker->Wait(_writer->Jobs());
  return ERR_INFO(kMethod);
}

ErrInfo AudioLogger::Log(const void* data, uint64_t size) {
  if (_mode != AudioLoggerMode::Raw) {
    return Failed("media::AudioLogger::Log", L"Cannot log: method must be used for raw data");
  }
  return implWriteLog(data, size);
}

ErrInfo AudioLogger::Log(AudioBufferPtr buffer) {
  constexpr const char* kMethod = "media::AudioLogger::Log";
  if (!buffer) return Failed(kMethod, L"Cannot log: empty audiobuffer ptr");
  if (_mode != AudioLoggerMode::Wave && _mode != AudioLoggerMode::Mp3) {
    return Failed(kMethod,
                  L"Cannot log: method with audiobuffer cannot be used for raw data or Init() "
                  L"wasn't invoked");
  }
  if (!IsPcmAudioCodecType(buffer->GetCodecType())) {
    return Failed(kMethod, L"Cannot log: audiobuffer with invalid format");
  }
  const uint32_t rate = buffer->GetFormat()->GetSampleFreq();
  if (_started && rate != 0 && rate != _loggedFormat->GetSampleFreq()) SwitchRate(rate);
  const uint64_t frameBytes = _loggedFormat->GetFrameSizeBytes();
  if (*buffer->GetFormat() == *_loggedFormat) {
    return implWriteLog(buffer->GetData(), buffer->GetNumFrames() * frameBytes);
  }
  if (!_conversion) _conversion = AudioBufferPtr(_loggedFormat);
  const uint64_t frames = _conversion ? _conversion->CopyFrames(*buffer, 0, 0, 0) : 0;
  return implWriteLog(frames != 0 ? _conversion->GetData() : nullptr, frames * frameBytes);
}

ErrInfo AudioLogger::implWriteLog(const void* data, uint64_t size) {
  constexpr const char* kMethod = "media::AudioLogger::implWriteLog";
  if (!_started) return Failed(kMethod, L"Cannot log: logger is not started");
  if (size == 0) return Failed(kMethod, L"Cannot log: data size is 0");
  if (data == nullptr) return Failed(kMethod, L"Cannot log: data pointer is null");
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const uint64_t count = std::min(_blockSize - _fill, size);
    std::memcpy(_block->bytes.data() + _fill, bytes, count);
    _fill += count;
    bytes += count;
    size -= count;
    if (_fill == _blockSize) CompleteBlock();
  }
  return ERR_INFO(kMethod);
}

void AudioLogger::SwitchRate(uint32_t rate) {
  // The partial block is the end of the old rate's audio; a block holds whole frames of the
  // logged format, whose frame size the rate does not change.
  if (_fill != 0) CompleteBlock();
  // Only the rate: the conversion buffer shares this format and keeps its sample type and
  // channels, so nothing is made here on the device thread.
  _loggedFormat->SetSampleFreq(rate);
  _rateChanged = true;
}

void AudioLogger::CompleteBlock() {
  const UnpackedValue now = Now();
  const uint64_t minute = uint64_t{now.hour} * 60 + now.minute;
  const uint64_t periodStart = minute - minute % _settings.PeriodMinutes;
  const bool newDay =
      now.year > _fileDate.year || now.month > _fileDate.month || now.day > _fileDate.day;
  const bool newPeriod = !newDay && periodStart > _filePeriod;
  if (newDay || newPeriod || _rateChanged) {
    _fileDate = now;
    _filePeriod = periodStart;
    _rateChanged = false;
    // The file begins with this block even when it is dropped. The blocks dropped before it are
    // the end of the file before, whose time runs to here: the block that opens the next file
    // carries them to it. When that file's own first block was dropped it never began, and the
    // blocks of it dropped go with it.
    if (!_fileOpenPending) _tailBlocks = _gapBlocks;
    _fileOpenPending = true;
    _gapBlocks = 0;
    if (newDay) RemoveOldFolders();
  }
  impl::AudioLogBlock* next = _writer->TakeBlock(_blockSize);
  if (next != nullptr) {
    _block->setup = _setup;
    _block->fill = _fill;
    _block->sampleRate = _loggedFormat ? _loggedFormat->GetSampleFreq() : 0;
    _block->opensFile = _fileOpenPending;
    _block->parentFolder = _parentFolder;
    _block->time = _fileDate;
    _block->gapBlocks = _gapBlocks;
    _block->tailBlocks = _fileOpenPending ? _tailBlocks : 0;
    _block->removesExpiredFolders = _retentionPending.exchange(false);
    _writer->PostBlock(*_worker, *_block);
    _block = next;
    _fileOpenPending = false;
    _gapBlocks = 0;
    _tailBlocks = 0;
  } else {
    DropBlock();
  }
  _fill = 0;
  // Said when the writer has caught up, or a minute into a drop run that goes on.
  if (_unsaidDrops != 0 &&
      (next != nullptr || foundation::CurrentClock().PerfCounter() - _firstUnsaidDrop >= kDropLineTicks)) {
    ReportDrops();
  }
}

void AudioLogger::DropBlock() {
  ++_droppedBlocks;
  ++_gapBlocks;
  if (_unsaidDrops++ == 0) _firstUnsaidDrop = foundation::CurrentClock().PerfCounter();
}

void AudioLogger::ReportDrops() {
  uint64_t refused = 0;  // attempts refused within the minute; the line counts the blocks itself
  if (!_dropLines.Admit(refused)) return;
  SayDrops();
}

void AudioLogger::SayDrops() {
  if (const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog()) {
    // Formatted in place, so that the device thread allocates nothing for it.
    wchar_t line[320];
    const int length = std::swprintf(line, std::size(line),
                                     L"Audio log %.200ls: %llu blocks dropped: the file writer is behind",
                                     _parentFolder->c_str(), static_cast<unsigned long long>(_unsaidDrops));
    if (length > 0) log->Write(std::wstring_view(line, static_cast<size_t>(length)), kDropLogLevel);
  }
  _unsaidDrops = 0;
}

uint64_t AudioLogger::GetBlockBytes() const { return _writer->BlockBytes(); }

uint64_t AudioLogger::GetUnwrittenBlocks() const { return _writer->GetBacklog(_block).blocks; }

uint64_t AudioLogger::GetUnwrittenBytes() const { return _writer->GetBacklog(_block).bytes; }

bool AudioLogger::WaitForWriter(uint64_t deadline) { return _worker->WaitUntil(_writer->Jobs(), deadline); }

void AudioLogger::RemoveOldFolders() {
  // Rides on the next block, so that a device thread posts nothing else; one pass removes every
  // expired folder, however many days were asked.
  _retentionPending.store(true);
}

UnpackedValue AudioLogger::Now() const {
  UnpackedValue now;
  if (_settings.LocalTime) {
    now.SetLocalTime();
  } else {
    now.SetSystemTime();
  }
  return now;
}

std::unique_ptr<AudioLogger> CreateAudioLogger(std::shared_ptr<os::BackgroundWorker> worker) {
  return std::make_unique<AudioLogger>(std::move(worker));
}

}  // namespace media
