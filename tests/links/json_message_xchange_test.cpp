// The exchange engine: its errors before Init, and as a JSON server on loopback with a plain
// peer: one listen for two starts, the login handler as the only receiver of an unnamed link
// until it names the link, the message hook before the message handler, and listening again
// after Stop and a new Init.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "link_client.h"
#include "links/xchange/json_message_xchange.h"
#include "support/free_port.h"
#include "support/link_test_support.h"

namespace Network {
namespace {

using namespace std::chrono_literals;

// What reached each handler, in order.
class HandlerLog {
 public:
  // Notifies while the mutex is still held, so a waiter that wakes up rechecks the count with the
  // new entry already in place.
  void Add(std::string entry) {
    std::lock_guard<std::mutex> lock(_mutex);
    _entries.push_back(std::move(entry));
    _added.notify_all();
  }
  // True once at least `count` entries are there, also when they came before the call; false after
  // 10 seconds. The log is never cleared, so counts run from the start of the test: waiting for 6
  // after 5 means one more entry.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(_mutex);
    return _added.wait_for(lock, 10s, [&] { return _entries.size() >= count; });
  }
  // Returns a copy made under the lock, so a test can compare it while handlers may still add
  // entries.
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _entries;
  }

 private:
  std::mutex _mutex;
  std::condition_variable _added;
  std::vector<std::string> _entries;
};

class JsonMessageXchangeTest : public ::testing::Test {
 protected:
  // The handlers capture the fixture, so an engine that holds them must end before it does. The
  // tests keep their engines as locals, which are destroyed before the fixture.
  JsonMessageXchangeInitParams Handlers() {
    JsonMessageXchangeInitParams params;
    params.ConnectHandler = [this](const JsonTcpConnectPtr&, uint64_t user) {
      _handlers.Add("connect " + std::to_string(user));
    };
    params.LoginHandler = [this](const JsonTcpConnectPtr&, const JsonMsgPtr& message, uint64_t) {
      _handlers.Add("login " + std::to_string(message->GetMsgId()));
      // Only id 2 gets a name. An empty name leaves the link unnamed, so its next message comes to
      // this handler again.
      return message->GetMsgId() == 2 ? std::wstring(L"peer-1") : std::wstring();
    };
    params.MessageHandler = [this](const JsonTcpConnectPtr& connection, const JsonMsgPtr& message) {
      // The hook is set from inside the handler and applies from the next message on. It returns
      // true for id 4, which keeps that message from the handler; for id 5 it returns false and
      // the message goes through.
      if (message->GetMsgId() == 3) connection->SetMessageHook([](const JsonMsgPtr& m) { return m->GetMsgId() == 4; });
      _handlers.Add("message " + std::to_string(message->GetMsgId()));
    };
    params.DisconnectHandler = [this](const JsonTcpConnectPtr&, const std::wstring* error) {
      _handlers.Add(error ? "error" : "disconnect");
    };
    return params;
  }

  // Declared before the loop and therefore destroyed after it, so the log is still there while the
  // loop is torn down.
  links_test::ScopedTimedLog _log;
  std::unique_ptr<INetManager> _loop = links_test::MakeLoop();
  HandlerLog _handlers;
};

TEST_F(JsonMessageXchangeTest, RequestsBeforeInitFailWithTheirTexts) {
  JsonMessageXchange engine(L"X", 7);
  ErrInfo error = ERR_INFO("test");
  JsonTcpConnectPtr connection;
  // The error text repeats the link id and the address given here, so these literals and the
  // expected text must change together.
  EXPECT_FALSE(engine.ConnectToJsonServer(error, connection, L"127.0.0.1", 15352, L"X.link.0", true).IsOk());
  EXPECT_EQ(error.GetErrorText(),
            L"JsonMessageXchange: X: (id=X.link.0 addr=127.0.0.1:15352): Wrong call to ConnectToJsonServer() before Init()");
  EXPECT_FALSE(connection);
  EXPECT_FALSE(engine.StartJsonServer(error, L"127.0.0.1", 15352, false).IsOk());
  EXPECT_EQ(error.GetErrorText(), L"JsonMessageXchange: X: Wrong call to StartJsonServer() before Init()");

  ASSERT_TRUE(engine.Init(error, *_loop, Handlers()).IsOk()) << error.GetText();
  engine.Stop();
  // Stop takes the engine back to refusing connections, although Init had succeeded. Only the
  // failure and the empty connection are checked here, not the text.
  EXPECT_FALSE(engine.ConnectToJsonServer(error, connection, L"127.0.0.1", 15352, L"X.link.0", false).IsOk());
  EXPECT_FALSE(connection);
  error.MarkHandled();
}

TEST_F(JsonMessageXchangeTest, AnUnnamedLinkTalksOnlyToTheLoginHandlerUntilNamed) {
  JsonMessageXchange engine(L"Server", 7);
  ErrInfo error = ERR_INFO("test");
  ASSERT_TRUE(engine.Init(error, *_loop, Handlers()).IsOk()) << error.GetText();
  const uint16_t port = test_support::FreeTcpPort();
  ASSERT_TRUE(engine.StartJsonServer(error, L"127.0.0.1", port, false).IsOk()) << error.GetText();
  // A second start on the same address succeeds without a second listen; the log line below is
  // what tells the two starts apart.
  ASSERT_TRUE(engine.StartJsonServer(error, L"127.0.0.1", port, false).IsOk());
  EXPECT_TRUE(_log.Log().HasLineContaining(L"JsonMessageXchange: Server: JSON server already started"));

  fake_servers::LinkClient peer;
  std::string why;
  ASSERT_TRUE(peer.Connect("127.0.0.1", port, false, {}, why)) << why;
  // The first entry is the connect, with the 7 given to the engine's constructor as its user
  // value.
  ASSERT_TRUE(_handlers.WaitFor(1));
  // 1: no name given; 2: named "peer-1"; 3: to the message handler, which sets a hook that
  // takes 4; 5: to the message handler again.
  for (int id = 1; id <= 5; ++id) ASSERT_TRUE(peer.SendMessage({{"msg", "ping"}, {"msg_id", id}}));
  // Five entries from five messages: the connect, then ids 1, 2, 3 and 5, since the hook takes 4
  // without an entry. Waiting before Close keeps the disconnect from overtaking messages still on
  // their way.
  ASSERT_TRUE(_handlers.WaitFor(5));
  peer.Close();
  ASSERT_TRUE(_handlers.WaitFor(6));
  EXPECT_EQ(_handlers.Entries(), (std::vector<std::string>{"connect 7", "login 1", "login 2", "message 3", "message 5",
                                                           "disconnect"}));
  // The name that the login handler returned now stands as the link's id in the log.
  EXPECT_TRUE(_log.Log().HasLineContaining(L"(id=peer-1 addr=127.0.0.1:"));
}

TEST_F(JsonMessageXchangeTest, StopAndANewInitListenAgain) {
  JsonMessageXchange engine(L"Server", 0);
  ErrInfo error = ERR_INFO("test");
  const uint16_t port = test_support::FreeTcpPort();
  ASSERT_TRUE(engine.Init(error, *_loop, Handlers()).IsOk());
  ASSERT_TRUE(engine.StartJsonServer(error, L"127.0.0.1", port, false).IsOk());
  engine.Stop();
  fake_servers::LinkClient peer;
  std::string why;
  // With the engine stopped, nothing may accept on the port any more.
  EXPECT_FALSE(peer.Connect("127.0.0.1", port, false, {}, why, 500ms));
  // The same engine object is used again, with a fresh set of handlers that write to the same log.
  ASSERT_TRUE(engine.Init(error, *_loop, Handlers()).IsOk());
  ASSERT_TRUE(engine.StartJsonServer(error, L"127.0.0.1", port, false).IsOk());
  ASSERT_TRUE(peer.Connect("127.0.0.1", port, false, {}, why)) << why;
  EXPECT_TRUE(_handlers.WaitFor(1));
}

}  // namespace
}  // namespace Network
