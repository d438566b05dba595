/*
 * Turns the command line into ViewerOptions, or throws OptionsError with the message to show.
 * readOptions walks the tokens and calls parse's two lambdas, which check and store the values as
 * they come; the rules that tie options together run after the walk, so options may stand in any
 * order. A repeated option overwrites the earlier one. helperArguments builds the start of the
 * helper's command line from the stored values.
 */
#include "viewer/viewer_options.hpp"

#include "viewer/beast.hpp"
#include "viewer/helper_command.hpp"

#include <charconv>
#include <cstdlib>

namespace vemra::viewer {
std::int64_t wholeNumber(const std::string& name, const std::string& value, std::int64_t most) {
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // from_chars takes no leading space or '+' and reports overflow as an error. `end` must be the
  // end of the text, so "80x" is refused; an empty value fails as no number.
  if (error != std::errc() || end != value.data() + value.size() || number < 1 || number > most) {
    throw OptionsError("--" + name + " must be a whole number from 1 to " + std::to_string(most) + ", not \"" + value +
                       "\".");
  }
  return number;
}

void readOptions(const std::vector<std::string>& arguments, const std::function<bool(const std::string&)>& flag,
                 const std::function<bool(const std::string& name, const std::string& value)>& option) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& token = arguments[i];
    // Flags are asked about first, since they need no value and may be the last token.
    if (flag(token)) continue;
    if (!token.starts_with("--") || i + 1 == arguments.size()) {
      throw OptionsError("expected an option and its value at \"" + token + "\".");
    }
    // `++i` consumes the value, so it is not looked at as a flag or option of its own, even when
    // it starts with "--". `token` still refers to the option's element, so the message names the
    // option.
    if (!option(token.substr(2), arguments[++i])) throw OptionsError("unknown option \"" + token + "\".");
  }
}

namespace {

// Listening on every interface would leave no address for a page's Host
// header to be checked against.
void checkAddress(const std::string& text) {
  // With an error code make_address does not throw, so bad text ends in an OptionsError like the
  // other mistakes.
  boost::system::error_code error;
  const net::ip::address address = net::ip::make_address(text, error);
  if (error) throw OptionsError("--address must be an IP address, not \"" + text + "\".");
  if (address.is_unspecified()) {
    throw OptionsError("--address must name one address of this machine, not " + text + ".");
  }
}

// "1048576", "512M", "2G": binary multiples.
std::uint64_t byteCount(const std::string& name, const std::string& value) {
  const std::string suffixes = "KMG";
  // An empty string has no back(), hence the test. An empty value, or a suffix alone such as "M",
  // leaves no digits and is refused below.
  const std::size_t suffix = value.empty() ? std::string::npos : suffixes.find(value.back());
  const std::string digits = suffix == std::string::npos ? value : value.substr(0, value.size() - 1);
  // K, M and G stand at 0, 1 and 2, which gives shifts of 10, 20 and 30: "512M" becomes 512 << 20
  // = 536870912.
  const int shift = suffix == std::string::npos ? 0 : 10 * static_cast<int>(suffix + 1);
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The upper bound is 2^30 - 1 before the shift, so even with G the result stays below 2^60 and
  // cannot overflow.
  if (error != std::errc() || end != digits.data() + digits.size() || number < 1 ||
      number > (~std::uint64_t{0} >> 34)) {
    throw OptionsError("--" + name + " must be a whole number of bytes above 0, with K, M or G after it for KiB, MiB " +
                       "or GiB, not \"" + value + "\".");
  }
  return number << shift;
}

} // namespace

ViewerOptions ViewerOptions::parse(const std::vector<std::string>& arguments) {
  ViewerOptions options;
  const auto flag = [&](const std::string& token) {
    if (token == "--help" || token == "-h") {
      options.help = true;
    } else if (token == "--insecure-http") {
      options.insecureHttp = true;
    } else {
      // Not a flag: readOptions goes on to take the token as an option with a value.
      return false;
    }
    return true;
  };
  const auto option = [&](const std::string& name, const std::string& value) {
    if (name == "udid") {
      if (value.empty()) throw OptionsError("--udid must name a simulator; leave it out to list them all.");
      options.udid = value;
    } else if (name == "address") {
      checkAddress(value);
      options.address = value;
    } else if (name == "port") {
      // 0 is let through by itself because wholeNumber starts at 1; its bound of 65535 keeps the
      // cast lossless.
      options.port = value == "0" ? 0 : static_cast<std::uint16_t>(wholeNumber(name, value, 65535));
    } else if (name == "fps") {
      options.fps = wholeNumber(name, value, 1000);
    } else if (name == "max-side") {
      options.maxSide = wholeNumber(name, value, HelperCommand::largestSide);
    } else if (name == "max-pages") {
      options.maxPages = wholeNumber(name, value, 1000);
    } else if (name == "tls-cert") {
      options.tlsCert = value;
    } else if (name == "tls-key") {
      options.tlsKey = value;
    } else if (name == "timing-log") {
      options.timingLog = value;
    } else if (name == "record-dir") {
      options.recordDir = value;
    } else if (name == "record-limit") {
      options.recordLimit = byteCount(name, value);
    } else {
      return false;
    }
    return true;
  };
  readOptions(arguments, flag, option);
  // This check goes first: after it secure(), which looks at the certificate only, also means that
  // a key was given.
  if (options.tlsCert.has_value() != options.tlsKey.has_value()) {
    throw OptionsError("--tls-cert <file> and --tls-key <file> go together: give both, or neither.");
  }
  if (options.secure() && options.insecureHttp) {
    throw OptionsError("--insecure-http and --tls-cert contradict each other: give one of them.");
  }
  // The token in the page's address is a bearer secret: over plain HTTP on
  // a network, anyone on the path can read it.
  if (!isLoopback(options.address) && !options.secure() && !options.insecureHttp) {
    throw OptionsError("--address " + options.address +
                       " is reachable from other machines, and plain HTTP would show the page's access token to "
                       "anyone on the path: give --tls-cert <file> and --tls-key <file> to serve HTTPS and WSS, or "
                       "--insecure-http to serve plain HTTP anyway.");
  }
  return options;
}

bool ViewerOptions::isLoopback(const std::string& text) {
  boost::system::error_code error;
  const net::ip::address address = net::ip::make_address(text, error);
  // Text that is no address counts as not loopback, the stricter answer for parse's check.
  if (error) return false;
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).is_loopback();
  }
  return address.is_loopback();
}

std::string ViewerOptions::defaultRecordDir() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // An XDG_CACHE_HOME set to nothing counts as unset. Without HOME the folder lands in .cache
  // under the current directory.
  const std::string base = cache && *cache ? cache : std::string(home ? home : ".") + "/.cache";
  return base + "/vemra-sim-viewer/recordings";
}

// An option that was not given adds nothing: with the udid "A" and 30 fps the result is stream
// --udid A --fps 30, with neither it is stream alone.
std::vector<std::string> ViewerOptions::helperArguments() const {
  std::vector<std::string> arguments{"stream"};
  if (!udid.empty()) arguments.insert(arguments.end(), {"--udid", udid});
  if (fps) arguments.insert(arguments.end(), {"--fps", std::to_string(*fps)});
  return arguments;
}

} // namespace vemra::viewer
