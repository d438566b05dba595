/*
 * Fills a buffer from getrandom, then spells each byte as two digits, the high half first: 0x3f
 * becomes "3f".
 */
#include "os/random_source.hpp"

#include <cerrno>
#include <sys/random.h>
#include <system_error>
#include <vector>

namespace vemra::os {

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> random(bytes);
  for (std::size_t done = 0; done < bytes;) {
    const ssize_t count = ::getrandom(random.data() + done, bytes - done, 0);
    // A signal came before any byte was read, so `done` stands and the call is repeated.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw std::system_error(errno, std::generic_category(), "cannot read the system's random source");
    // A call may return fewer bytes than asked; the next one continues behind them.
    done += static_cast<std::size_t>(count);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : random) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 15]);
  }
  return text;
}

} // namespace vemra::os
