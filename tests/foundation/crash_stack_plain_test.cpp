// The crash log's stack listing, and the crash handlers at work in a child that crashes: its
// log names the exception and lists the frames down to the fault. Without a sanitizer only: a
// sanitizer runtime takes the fault signals for itself.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/crash/fixed_text.h"
#include "foundation/crash/process_dumper.h"
#include "support/temp_folder.h"
#include "support/wait_for.h"

extern char** environ;

namespace fsys = std::filesystem;

// Exported so that the stack listing can name it.
extern "C" __attribute__((noinline)) void CrashLogTestListStack(std::string* out) {
  char buffer[ProcessDumper::kMaxTextSize];
  FixedText text(buffer, sizeof(buffer));
  ProcessDumper dumper;
  // With no first frame the listing starts at the caller of the function that asked; call
  // through a frame of our own so that this function is that caller.
  struct Asker {
    __attribute__((noinline)) static void Ask(ProcessDumper& d, FixedText& t) {
      d.WriteStackTrace(t, nullptr);
      asm volatile("" ::: "memory");  // no tail call: this frame must stay on the stack
    }
  };
  Asker::Ask(dumper, text);
  *out = std::string(text.View());
}

namespace {

// The frame lines of a stack text: (number, address, name).
struct Frame {
  int number;
  std::string name;
};

std::vector<Frame> ParseFrames(const std::string& text) {
  std::vector<Frame> frames;
  static const std::regex kLine("\t([0-9]{2,}) 0x[0-9A-F]+ ([^\n]*)\n");
  for (std::sregex_iterator it(text.begin(), text.end(), kLine), end; it != end; ++it) {
    frames.push_back({std::stoi((*it)[1]), (*it)[2]});
  }
  return frames;
}

void ExpectNumberedDownToZero(const std::vector<Frame>& frames) {
  ASSERT_FALSE(frames.empty());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].number, static_cast<int>(frames.size() - 1 - i));
  }
}

TEST(CrashLogTest, StackTextListsNamedFramesNumberedDown) {
  std::string text;
  CrashLogTestListStack(&text);
  std::vector<Frame> frames = ParseFrames(text);
  ExpectNumberedDownToZero(frames);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].name, "CrashLogTestListStack") << text;
  // Every line is one frame: nothing but frame lines in the text.
  size_t lines = std::count(text.begin(), text.end(), '\n');
  EXPECT_EQ(lines, frames.size());
}

// Runs a copy of the crash child in a folder of its own beside the built child (in the build
// tree, so the copy may run), with a settings file that puts its log into that folder, and
// returns the log text.
class CrashChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _temp.emplace("crash_child", fsys::path(TREVANNA_CRASH_CHILD).parent_path());
    _folder = _temp->Path();
    _program = _folder / "crash_child";
    fsys::copy_file(TREVANNA_CRASH_CHILD, _program);
    std::ofstream settings(_folder / "crash_child.log_settings.json");
    settings << R"({"LogFolderPath": ")" << _folder.string() << R"(", "LogSegmentSize": 0})";
  }

  void TearDown() override { _temp.reset(); }

  // Runs the child with the arguments; returns its wait status.
  int RunChild(const char* what, const char* name = nullptr) {
    std::string program = _program.string();
    char* args[] = {program.data(), const_cast<char*>(what), const_cast<char*>(name), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ) != 0) return -1;
    int status = 0;
    if (!test_support::WaitFor([&] { return waitpid(pid, &status, WNOHANG) != 0; }, std::chrono::seconds(60))) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -2;
    }
    return status;
  }

  std::string ReadLog() {
    std::string text;
    for (const auto& entry : fsys::recursive_directory_iterator(_folder)) {
      if (entry.is_regular_file() && entry.path().extension() == ".log") {
        std::ifstream file(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << file.rdbuf();
        text += content.str();
      }
    }
    return text;
  }

  // Runs the child and checks the exception line, the frames and the abort; returns the frames.
  std::vector<Frame> ExpectCrashLog(const char* what, const char* codeAndName, const char* name = nullptr) {
    int status = RunChild(what, name);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "status " << status;
    std::string log = ReadLog();
    std::regex line(std::string("\tEXCEPTION code: ") + codeAndName +
                    " on thread [0-9]{8,} address: 0x[0-9A-F]+\n\r\n");
    std::smatch match;
    EXPECT_TRUE(std::regex_search(log, match, line)) << log;
    if (match.empty()) return {};
    std::vector<Frame> frames = ParseFrames(match.suffix().str());
    ExpectNumberedDownToZero(frames);
    return frames;
  }

  std::optional<test_support::TempFolder> _temp;
  fsys::path _folder;
  fsys::path _program;
};

// Each fault is logged with its code, and the stack listing starts at the function that faulted.
TEST_F(CrashChildTest, EachFaultHasItsCodeAndStartsAtTheFaultingFunction) {
  struct Case {
    const char* what;
    const char* codeAndName;
    const char* function;
  };
  const Case cases[] = {
      {"null", "0xC0000005 ACCESS_VIOLATION", "CrashChildWriteThroughNullPointer"},
      {"divide", "0xC0000094 INTEGER_DIVIDE_BY_ZERO", "CrashChildDivideByZero"},
      {"overflow", "0xC00000FD STACK_OVERFLOW", "CrashChildRecurse"},  // on a worker thread
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Frame> frames = ExpectCrashLog(c.what, c.codeAndName);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].name, c.function);
    TearDown();  // a fresh log folder for the next child
    SetUp();
  }
}

TEST_F(CrashChildTest, FunctionsThatAreNotExportedAreNamedToo) {
  std::vector<Frame> frames = ExpectCrashLog("internal", "0xC0000005 ACCESS_VIOLATION");
  ASSERT_FALSE(frames.empty());
  EXPECT_NE(frames[0].name.find("CrashChildInternalWrite"), std::string::npos) << frames[0].name;
}

// Every thread starts through the one starter, which gives it its crash stack: an overflow on any
// of them still writes the crash line.
TEST_F(CrashChildTest, StackOverflowOnEveryFoundationThread) {
  for (const char* name : {"MyThread", "WorkItem", "SimpleTimer", "UsageCounters", "BgWorker 0"}) {
    SCOPED_TRACE(name);
    std::vector<Frame> frames = ExpectCrashLog("thread", "0xC00000FD STACK_OVERFLOW", name);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].name, "CrashChildRecurse");
    TearDown();
    SetUp();
  }
}

TEST_F(CrashChildTest, UncaughtExceptionHasTheUnknownCode) {
  std::vector<Frame> frames = ExpectCrashLog("throw", "0xE06D7363 UNKNOWN");
  bool thrower = false;
  for (const Frame& frame : frames) thrower = thrower || frame.name == "CrashChildThrow";
  EXPECT_TRUE(thrower);
}

}  // namespace
