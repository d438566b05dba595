#include "viewer/viewer_options.hpp"

#include "viewer/beast.hpp"
#include "viewer/helper_command.hpp"

#include <charconv>

namespace vemra::viewer {
std::int64_t wholeNumber(const std::string& name, const std::string& value, std::int64_t most) {
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size() || number < 1 || number > most) {
    throw OptionsError("--" + name + " must be a whole number from 1 to " + std::to_string(most) + ", not \"" + value +
                       "\".");
  }
  return number;
}

namespace {

// Listening on every interface would leave no address for a page's Host
// header to be checked against.
void checkAddress(const std::string& text) {
  boost::system::error_code error;
  const net::ip::address address = net::ip::make_address(text, error);
  if (error) throw OptionsError("--address must be an IP address, not \"" + text + "\".");
  if (address.is_unspecified()) {
    throw OptionsError("--address must name one address of this machine, not " + text + ".");
  }
}

} // namespace

ViewerOptions ViewerOptions::parse(const std::vector<std::string>& arguments) {
  ViewerOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& token = arguments[i];
    if (token == "--help" || token == "-h") {
      options.help = true;
      continue;
    }
    if (token == "--insecure-http") {
      options.insecureHttp = true;
      continue;
    }
    if (!token.starts_with("--") || i + 1 == arguments.size()) {
      throw OptionsError("expected an option and its value at \"" + token + "\".");
    }
    const std::string name = token.substr(2);
    const std::string& value = arguments[++i];
    if (name == "udid") {
      if (value.empty()) throw OptionsError("--udid must name a simulator; leave it out to list them all.");
      options.udid = value;
    } else if (name == "address") {
      checkAddress(value);
      options.address = value;
    } else if (name == "port") {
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
    } else {
      throw OptionsError("unknown option \"" + token + "\".");
    }
  }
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
  if (error) return false;
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).is_loopback();
  }
  return address.is_loopback();
}

std::vector<std::string> ViewerOptions::helperArguments() const {
  std::vector<std::string> arguments{"stream"};
  if (!udid.empty()) arguments.insert(arguments.end(), {"--udid", udid});
  if (fps) arguments.insert(arguments.end(), {"--fps", std::to_string(*fps)});
  return arguments;
}

} // namespace vemra::viewer
