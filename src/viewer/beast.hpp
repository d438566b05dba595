#pragma once

// Asio as shipped with Boost 1.74 uses std::exchange without including
// <utility>, which C++20's library headers no longer pull in for it.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <string_view>

namespace vemra::viewer {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

// Beast's own string_view as the standard one.
inline std::string_view standard(beast::string_view text) { return {text.data(), text.size()}; }

} // namespace vemra::viewer
