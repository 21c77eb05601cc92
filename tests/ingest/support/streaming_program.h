#pragma once
// The built program `trevanna -runapp` logged in to the fake server pair and streaming to A: A
// answers the program's login with "server_mode" and "connect" (48 kHz 16-bit PCM in 10 ms
// packets, no sync), its RTP side takes the stream. What the program then meets is the test's.

#include <functional>
#include <memory>

#include "fake_server_pair.h"
#include "rtp_side.h"
#include "support/program_folder.h"
#include "support/shell_process.h"

namespace shell_test {

class StreamingProgram {
 public:
  // Ends the program (if the test has not), then the RTP side and the pair.
  ~StreamingProgram();

  // Starts the pair and the program from the run records towards it; returns once A has
  // received 50 packets (a test failure after 20 s).
  void Start();

  // Called once the run records are written, before the program starts: what the program finds
  // in its folder beside them.
  std::function<void(const ProgramFolder&)> prepare;

  ProgramFolder folder;
  std::unique_ptr<fake_servers::FakeServerPair> pair;
  std::unique_ptr<fake_servers::RtpSide> side;
  std::unique_ptr<ShellProcess> program;
};

}  // namespace shell_test
