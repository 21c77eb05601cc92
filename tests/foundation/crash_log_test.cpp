#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/crash/crash_handler.h"
#include "foundation/crash/exception_names.h"
#include "foundation/crash/fixed_text.h"
#include "foundation/crash/process_dumper.h"
#include "foundation/crash/signal_exception_code.h"
#include "support/temp_folder.h"

extern char** environ;

namespace {

namespace fsys = std::filesystem;

TEST(CrashLogTest, ExceptionNames) {
  struct Case {
    uint32_t code;
    const char* name;
  } cases[] = {
      {0xC0000005, "ACCESS_VIOLATION"},
      {0xC0000094, "INTEGER_DIVIDE_BY_ZERO"},
      {0xC00000FD, "STACK_OVERFLOW"},
      {0x40000005, "SEGMENT_NOTIFICATION"},
      {0xC000013A, "CONTROL_C_EXIT"},
      {0xC0000093, "FLOAT_UNDERFLOW  "},
      {0xE06D7363, "UNKNOWN"},
      {0, "UNKNOWN"},
      {0xC0000004, "UNKNOWN"},
  };
  for (const Case& c : cases) EXPECT_STREQ(GetExceptionName(c.code), c.name) << std::hex << c.code;
}

TEST(CrashLogTest, SignalsMapOntoExceptionCodes) {
  struct Case {
    int signal;
    int code;
    bool overflow;
    uint32_t exception;
  } cases[] = {
      {SIGSEGV, SEGV_MAPERR, false, 0xC0000005}, {SIGSEGV, SEGV_ACCERR, false, 0xC0000005},
      {SIGSEGV, SEGV_MAPERR, true, 0xC00000FD},  {SIGSEGV, SI_USER, false, 0xC0000005},
      {SIGFPE, FPE_INTDIV, false, 0xC0000094},   {SIGFPE, FPE_INTOVF, false, 0xC0000095},
      {SIGFPE, FPE_FLTDIV, false, 0xC000008E},   {SIGFPE, FPE_FLTUND, false, 0xC0000093},
      {SIGFPE, FPE_FLTINV, false, 0xC0000090},   {SIGBUS, BUS_ADRALN, false, 0x80000002},
      {SIGBUS, BUS_ADRERR, false, 0xC0000006},   {SIGILL, ILL_ILLOPC, false, 0xC000001D},
      {SIGILL, ILL_PRVOPC, false, 0xC0000096},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExceptionCodeOfSignal(c.signal, c.code, c.overflow), c.exception)
        << c.signal << "/" << c.code;
  }
  EXPECT_TRUE(IsStackOverflowFault(0x7000'0000 - 8, 0x7000'0000));
  EXPECT_TRUE(IsStackOverflowFault(0x7000'0000 + 4096, 0x7000'0000));
  EXPECT_FALSE(IsStackOverflowFault(0, 0x7000'0000));
  EXPECT_FALSE(IsStackOverflowFault(0x10, 0));
}

TEST(CrashLogTest, ExceptionLine) {
  char buffer[300];
  FormatExceptionLine(0xC0000005, "ACCESS_VIOLATION", 4660, 0x7F00DEADBEEFull, buffer);
  EXPECT_STREQ(buffer,
               "\tEXCEPTION code: 0xC0000005 ACCESS_VIOLATION on thread 00004660 address: "
               "0x7F00DEADBEEF\n");
  FormatExceptionLine(0xE06D7363, "UNKNOWN", 123456789, 0, buffer);
  EXPECT_STREQ(buffer, "\tEXCEPTION code: 0xE06D7363 UNKNOWN on thread 123456789 address: 0x0\n");

  // A name too long for the line is cut so that 299 characters and the NUL remain.
  std::string longName(400, 'N');
  FormatExceptionLine(1, longName.c_str(), 1, 1, buffer);
  EXPECT_EQ(std::string(buffer).size(), 299u);
}

TEST(CrashLogTest, FixedTextCutsAndPads) {
  char buffer[8];
  FixedText text(buffer, sizeof(buffer));
  text.AppendDecimal(7, 3);
  text.AppendHex(0xab);
  EXPECT_EQ(text.View(), "007AB");
  text.Append("xyzw");
  EXPECT_EQ(text.View(), "007ABxy");
  EXPECT_EQ(buffer[7], '\0');
  text.Truncate(2);
  EXPECT_STREQ(buffer, "00");
}

}  // namespace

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
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -2;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

// The sanitizer runtime owns the fault signals in its build; the crash handlers stay out.
#ifdef TREVANNA_SANITIZED
#define SKIP_SIGNALS_UNDER_SANITIZER() \
  GTEST_SKIP() << "the sanitizer runtime owns the fault signals in this build"
#else
#define SKIP_SIGNALS_UNDER_SANITIZER() (void)0
#endif

TEST_F(CrashChildTest, NullPointerWriteIsAnAccessViolation) {
  SKIP_SIGNALS_UNDER_SANITIZER();
  std::vector<Frame> frames = ExpectCrashLog("null", "0xC0000005 ACCESS_VIOLATION");
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].name, "CrashChildWriteThroughNullPointer");
}

TEST_F(CrashChildTest, FunctionsThatAreNotExportedAreNamedToo) {
  SKIP_SIGNALS_UNDER_SANITIZER();
  std::vector<Frame> frames = ExpectCrashLog("internal", "0xC0000005 ACCESS_VIOLATION");
  ASSERT_FALSE(frames.empty());
  EXPECT_NE(frames[0].name.find("CrashChildInternalWrite"), std::string::npos) << frames[0].name;
}

TEST_F(CrashChildTest, IntegerDivisionByZero) {
  SKIP_SIGNALS_UNDER_SANITIZER();
  std::vector<Frame> frames = ExpectCrashLog("divide", "0xC0000094 INTEGER_DIVIDE_BY_ZERO");
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].name, "CrashChildDivideByZero");
}

TEST_F(CrashChildTest, StackOverflowOnAWorkerThread) {
  SKIP_SIGNALS_UNDER_SANITIZER();
  std::vector<Frame> frames = ExpectCrashLog("overflow", "0xC00000FD STACK_OVERFLOW");
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].name, "CrashChildRecurse");
}

// Every thread starts through the one starter, which gives it its crash stack: an overflow on any
// of them still writes the crash line.
TEST_F(CrashChildTest, StackOverflowOnEveryFoundationThread) {
  SKIP_SIGNALS_UNDER_SANITIZER();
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
