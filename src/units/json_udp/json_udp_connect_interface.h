#pragma once
// The acknowledged form of the JSON datagram endpoint: messages given to Send wait in a queue,
// one is in flight at a time, resent when no "ack" names it within the acknowledgement time-out
// and given up after a number of tries; attachments longer than the part size travel as a leader
// and "attach" parts. Every received message but "ack" is answered with an "ack" at once.

#include <cstdint>

#include "units/json_udp/json_udp_manager_interface.h"

namespace Network {

struct JsonUdpConnectParams : JsonUdpManagerParams {
  // Time after a transmission without its "ack" before it is sent again; 0 or less: a message
  // is sent once and stays in flight until its "ack" comes.
  int64_t AckTimeoutMs = 300;
  // Transmissions of one message before it is given up; 0: never given up.
  uint32_t Tries = 3;
  // The longest attachment sent inside one datagram.
  uint32_t PartSize = 1300;
  // Send "ping" when nothing has arrived for the ping interval (needs a default send address).
  bool Ping = false;
  uint32_t PingIntervalMs = 1000;
};

// The connection's counters, reset by Start.
struct JsonUdpConnectStats {
  uint32_t Acknowledged = 0;     // acks that matched the message in flight
  uint32_t Received = 0;         // messages other than "ack" passed on to reassembly
  uint32_t Resent = 0;           // transmissions after a time-out
  uint32_t Duplicates = 0;       // repeated messages the duplicate filter recognised
  uint32_t DuplicatesAgain = 0;  // the same event, counted a second time as the peers expect
  uint32_t UnexpectedAcks = 0;   // acks with nothing in flight or for another message
  uint32_t LongestAckMs = 0;     // longest time from a transmission to its matching "ack"
  uint32_t PingsSent = 0;
  uint32_t PingsReceived = 0;
  uint32_t PingsAcknowledged = 0;
  // Datagrams dropped unread and unanswered because they came from another host than the default
  // send address's (a connection to one unit).
  uint32_t ForeignSenders = 0;
  // Acknowledged or received messages dropped, and messages refused by Send, because their queue
  // was full.
  uint32_t QueueOverflows = 0;
  // Datagrams that were no message.
  uint32_t BadMessages = 0;
  // Transmissions and acks the socket refused.
  uint32_t FailedSends = 0;
  // Answers to the peer dropped unsent or unacknowledged: replaced by a newer one of their type,
  // pushed out by other answers, or yielding the link to a message of Send.
  uint32_t AnswersDropped = 0;
  // The most messages (and parts) that waited to be sent at once.
  uint32_t LongestSendQueue = 0;
  // Datagrams whose receive failed on a peer's account (longer than the largest datagram, or a
  // peer's error report), dropped unread.
  uint64_t DroppedReceives = 0;
};

class IJsonUdpConnect : public IJsonUdpManager {
 public:
  // Refused: a connection takes JsonUdpConnectParams.
  using IJsonUdpManager::Init;
  // Stops when started, keeps the parameters and initialises the inner manager with them.
  virtual ErrInfo Init(const JsonUdpConnectParams& params) = 0;
  // Queues the message (split into parts when its attachment is longer than the part size) for
  // acknowledged delivery to `destination` (unset: the default send address); also before Start.
  // Refused with "Send queue full" when the message and its parts do not fit the queue.
  virtual ErrInfo Send(const JsonMsgPtr& message, const SockAddr& destination) = 0;
  // Queues an answer to one of the peer's own requests, in one datagram: it goes out after every
  // message of Send, and one in flight yields the link to such a message. A newer answer of the
  // same type replaces one still waiting; the peer asks again for one that was dropped.
  virtual ErrInfo SendAnswer(const JsonMsgPtr& message, const SockAddr& destination) = 0;
  virtual JsonUdpConnectStats GetStatistics() const = 0;
};

}  // namespace Network
