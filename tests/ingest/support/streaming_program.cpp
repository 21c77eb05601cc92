/*
 * Brings up the fake servers and then the real program, and ties them together through the pair's
 * record handler. The handler passes each record to the RTP side and answers a login at A, after
 * which packets start to arrive and Start can return. Failed checks leave Start early, with what
 * was already started left to the destructor.
 */
#include "support/streaming_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/free_port.h"
#include "support/ingest_run_records.h"
#include "support/wait_for.h"

namespace shell_test {

using namespace std::chrono_literals;
using fake_servers::LinkRecord;
using fake_servers::ServerId;

StreamingProgram::~StreamingProgram() {
  // No signal is sent: a program still running gets 5 s to end and is then killed, while its
  // servers are still up.
  if (program) program->Finish(5s);
  if (side) side->Stop();
  if (pair) pair->Stop();
}

void StreamingProgram::Start() {
  fake_servers::PairOptions options;
  options.a = {{"127.0.0.1"}, 0, true};
  options.b = {{"127.0.0.3"}, 0, true};
  options.appFolder = folder.Path();
  options.certFolder = folder.Path() / "server-certs";
  options.rtp.syncScheme = "NoSync";
  options.rtp.rtpPort = test_support::FreeUdpPort("0.0.0.0");
  pair = std::make_unique<fake_servers::FakeServerPair>(options);
  fake_servers::RtpSideOptions rtp;
  rtp.toneHz = 0;
  side = std::make_unique<fake_servers::RtpSide>(*pair, rtp);
  // Set before the pair starts, so no login is missed, and after the RTP side exists, as the
  // handler uses it.
  pair->SetRecordHandler([this](const LinkRecord& record) {
    side->OnRecord(record);
    if (record.kind == LinkRecord::Kind::Json && record.Type() == "login" && record.server == ServerId::A) {
      pair->PostTemplate(ServerId::A, "server_mode");
      pair->PostTemplate(ServerId::A, "connect");
    }
  });
  pair->Start();
  side->Start();

  IngestRunRecords records;
  records.selfRtpPort = test_support::FreeUdpPort();
  records.serverPortA = pair->Port(ServerId::A);
  records.serverPortB = pair->Port(ServerId::B);
  WriteIngestRunRecords(folder, records);
  // Runs after the records are written, so it may also replace them.
  if (prepare) prepare(folder);
  program = std::make_unique<ShellProcess>(folder.Shell(), std::vector<std::string>{"-runapp"},
                                           std::map<std::string, std::string>{});
  ASSERT_GT(program->Pid(), 0);
  ASSERT_TRUE(test_support::WaitFor([&] { return side->PacketsReceived(ServerId::A) >= 50; }, 20s))
      << program->Output() << folder.LogText();
}

}  // namespace shell_test
