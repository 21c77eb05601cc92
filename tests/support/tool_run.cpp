/*
 * Runs an outside command to its end with its output and errors captured, and builds on that to
 * inspect a media file's first audio stream through ffprobe and to decode a file to samples
 * through ffmpeg. Both helpers pass an argument list to the same runner and parse the captured
 * standard output. No shell stands between, so a path with blanks needs no quoting.
 */
#include "support/tool_run.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace test_support {
namespace {

// Takes over fd and closes it; an error ends the text just as the end of the stream does.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, size_t(got));
  }
  close(fd);
  return text;
}

}  // namespace

ToolResult RunTool(const std::vector<std::string>& argv) {
  ToolResult result;
  int out[2];
  int err[2];
  // Close-on-exec keeps the pipe ends themselves out of the started tool; the copies made by dup2
  // lack the flag and stay open there.
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The write ends must be closed here before reading, or the reads would never see the end of the
  // stream.
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    close(out[0]);
    close(err[0]);
    return result;
  }
  // Both pipes are drained at once: a tool that filled one while only the other was read would
  // block, and so would this call.
  std::thread errReader([&] { result.err = ReadAll(err[0]); });
  result.out = ReadAll(out[0]);
  errReader.join();
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

std::map<std::string, std::string> ProbeStream(const std::string& path, bool countFrames) {
  std::vector<std::string> argv = {"ffprobe", "-v", "error", "-select_streams", "a:0",
                                   "-show_streams", "-of", "default=noprint_wrappers=1"};
  if (countFrames) argv.push_back("-count_frames");
  argv.push_back(path);
  const ToolResult probe = RunTool(argv);
  std::map<std::string, std::string> entries;
  if (probe.exitCode != 0) return entries;
  size_t start = 0;
  while (start < probe.out.size()) {
    size_t end = probe.out.find('\n', start);
    if (end == std::string::npos) end = probe.out.size();
    const std::string line = probe.out.substr(start, end - start);
    const size_t equals = line.find('=');
    // Splits at the first '=', so a value may hold more of them; a repeated key keeps its last
    // value.
    if (equals != std::string::npos) entries[line.substr(0, equals)] = line.substr(equals + 1);
    start = end + 1;
  }
  return entries;
}

std::vector<float> DecodeToFloat(const std::string& path, const std::string& decoder,
                                 int channels, std::string* errors) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error"};
  // Ahead of -i the option picks the decoder; after it, it would pick the output's encoder.
  if (!decoder.empty()) argv.insert(argv.end(), {"-c:a", decoder});
  argv.insert(argv.end(), {"-i", path, "-f", "f32le", "-ac", std::to_string(channels), "-"});
  const ToolResult decoded = RunTool(argv);
  if (errors != nullptr) *errors = decoded.err;
  // The division drops an incomplete last sample: 10 bytes give 2 floats, and 8 bytes are copied.
  std::vector<float> samples(decoded.out.size() / sizeof(float));
  std::memcpy(samples.data(), decoded.out.data(), samples.size() * sizeof(float));
  return samples;
}

}  // namespace test_support
