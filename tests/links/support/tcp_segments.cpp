// The kernel's own tcp_info: the C library's stops before the segment counts. Compiled apart from
// the unity batches, as the kernel's header and the C library's netinet/tcp.h cannot meet.
#include "support/tcp_segments.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace links_test {

bool DataSegmentsOut(int fd, uint32_t& count) {
  tcp_info info{};
  socklen_t length = sizeof(info);
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
  if (length < offsetof(tcp_info, tcpi_data_segs_out) + sizeof(info.tcpi_data_segs_out)) return false;
  count = info.tcpi_data_segs_out;
  return true;
}

}  // namespace links_test
