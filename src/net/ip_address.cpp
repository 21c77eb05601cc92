// The one user of the address library's IP address type: parsing and formatting.
#include "net/ip_address.h"

#include <boost/asio/ip/address.hpp>
#include <boost/system/system_error.hpp>

namespace Network {

// Takes the error_code overload so that a bad text surfaces as AddressParseError with the text
// quoted, not as the library's own exception.
IpAddress IpAddress::Parse(std::string_view text) {
  boost::system::error_code error;
  const boost::asio::ip::address parsed = boost::asio::ip::make_address(std::string(text), error);
  if (error) throw AddressParseError("invalid IP address \"" + std::string(text) + "\": " + error.message());
  if (parsed.is_v4()) return FromV4(parsed.to_v4().to_bytes());
  const boost::asio::ip::address_v6 v6 = parsed.to_v6();
  return FromV6(v6.to_bytes(), static_cast<uint32_t>(v6.scope_id()));
}

// Bytes 4 to 15 stay zero, which equality relies on because it compares all sixteen.
IpAddress IpAddress::FromV4(const std::array<uint8_t, 4>& bytes) {
  IpAddress address;
  for (size_t i = 0; i < bytes.size(); ++i) address._bytes[i] = bytes[i];
  return address;
}

IpAddress IpAddress::FromV6(const std::array<uint8_t, 16>& bytes, uint32_t scopeId) {
  IpAddress address;
  address._bytes = bytes;
  address._scopeId = scopeId;
  address._v6 = true;
  return address;
}

std::string IpAddress::ToString() const {
  if (!_v6) {
    boost::asio::ip::address_v4::bytes_type bytes;
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = _bytes[i];
    return boost::asio::ip::address_v4(bytes).to_string();
  }
  return boost::asio::ip::address_v6(_bytes, _scopeId).to_string();
}

}  // namespace Network
