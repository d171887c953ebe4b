#pragma once
// For loopback tests of every folder: one request on a fresh connection to 127.0.0.1, plain or
// TLS (the server's certificate is not checked). Gives up after 20 s, so a silent server fails
// the test instead of hanging it.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdint>

namespace quorvel::test {

using THttpReply = boost::beast::http::response<boost::beast::http::string_body>;

// Sends req (Host, Connection: close and the length are added) and reads the whole answer.
inline THttpReply fetchOnce(uint16_t port,
                            boost::beast::http::request<boost::beast::http::string_body> req,
                            bool tls = false) {
  namespace net = boost::asio;
  namespace beast = boost::beast;
  namespace http = beast::http;
  net::io_context io;
  const net::ip::tcp::endpoint ep(net::ip::make_address("127.0.0.1"), port);
  req.set(http::field::host, "localhost");
  req.keep_alive(false);
  req.prepare_payload();
  http::response_parser<http::string_body> p;
  p.body_limit(64u << 20);
  p.skip(req.method() == http::verb::head);  // the length announces a body that is not sent
  beast::flat_buffer buf;
  if (!tls) {
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(20));
    stream.connect(ep);
    http::write(stream, req);
    http::read(stream, buf, p);
    return p.release();
  }
  net::ssl::context ctx(net::ssl::context::tls_client);
  ctx.set_verify_mode(net::ssl::verify_none);
  beast::ssl_stream<beast::tcp_stream> stream(io, ctx);
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(20));
  beast::get_lowest_layer(stream).connect(ep);
  stream.handshake(net::ssl::stream_base::client);
  http::write(stream, req);
  http::read(stream, buf, p);
  beast::error_code ec;
  stream.shutdown(ec);
  return p.release();
}

}  // namespace quorvel::test
