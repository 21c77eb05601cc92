/*
 * Keeps one process-wide maker under a mutex and hands out copies, so its functions are run with
 * the mutex released.
 */
#include "net/tcp/secure_sock_maker.h"

#include <mutex>

namespace Network {
namespace {

std::mutex g_makerMutex;
SecureSockMaker g_maker;  // under g_makerMutex

}  // namespace

void SetSecureSockMaker(SecureSockMaker maker) {
  std::lock_guard<std::mutex> lock(g_makerMutex);
  g_maker = std::move(maker);
}

SecureSockMaker GetSecureSockMaker() {
  std::lock_guard<std::mutex> lock(g_makerMutex);
  return g_maker;
}

}  // namespace Network
