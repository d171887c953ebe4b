/*
 * Runs an HTTP/1.1 server on Boost.Beast. THttpServer::start builds a THttpRunning that holds the
 * settings, the handler, an optional TLS context, one io_context, the listeners and a pool of
 * threads that all run that context. Each TListener accepts on its own port and hands every socket
 * to a TPlainConnection or a TTlsConnection. Both share TConnection's loop: read the header, read
 * the body into memory or a temporary file, attach a session, call the handler, write the answer
 * in pieces, then wait for the next request or close. Connections live only through shared_ptrs
 * captured by their pending handlers, so stopping and destroying the io_context tears them all
 * down. startMutex_ serialises start and stop, while stateMutex_ guards the published port list.
 */
#include "platform/http/httpserver.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "util/textcase.h"

namespace quorvel {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

class TListener;

// Members are destroyed in reverse order, so the threads go first, then the listeners, then the
// io_context with its pending connections, then the TLS context and the counter.
struct THttpRunning {
  // The concurrency hint is the thread count, clamped to at least 1, so threads = 0 still yields a
  // usable io_context.
  THttpRunning(const THttpSettings& s, THttpHandler h, THttpSessionStore& st)
      : settings(s), handler(std::move(h)), sessions(st), ioc(std::max(1, s.threads)) {}

  const THttpSettings settings;
  const THttpHandler handler;
  THttpSessionStore& sessions;
  // Counted down by connections that die with the io_context, so declared before it.
  std::atomic<size_t> connections{0};
  // Declared before ioc: TLS streams destroyed with the io_context still refer to it.
  std::optional<ssl::context> tls;
  // Shared by every listener and connection and run by every pool thread.
  net::io_context ioc;
  std::vector<std::shared_ptr<TListener>> listeners;
  // Actual bound ports in settings.listen order, so a requested port 0 appears here as the port
  // the system chose.
  std::vector<uint16_t> ports;
  std::vector<std::thread> threads;
};

namespace {

using Impl = THttpRunning;

// A lingering close waits at most this long for the client to finish sending, so that the
// error answer is not lost to a reset.
constexpr std::chrono::milliseconds kLingerLimit = std::chrono::seconds(2);

std::string remoteText(const tcp::socket& s) {
  boost::system::error_code ec;
  auto ep = s.remote_endpoint(ec);
  if (ec) return {};
  auto a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6()).to_string();
  return a.to_string();
}

[[noreturn]] void tlsFail(const std::string& what, const std::string& file, const std::string& why) {
  throw std::runtime_error("TLS " + what + " " + file + ": " + why);
}

// The error_code overload keeps is_regular_file from throwing, so an unreadable path, a directory
// or a missing file all report "file not found".
void requireFile(const std::string& what, const std::string& file) {
  std::error_code ec;
  if (file.empty()) throw std::runtime_error("TLS " + what + " not set");
  if (!std::filesystem::is_regular_file(file, ec)) tlsFail(what, file, "file not found");
}

// Checks that the files exist, builds a server context that refuses anything below TLS 1.2, loads
// the certificate and key, verifies that they match, then appends any extra chain certificates.
// Each failure throws std::runtime_error naming the file.
ssl::context makeTlsContext(const THttpTls& t) {
  requireFile("key file", t.keyFile);
  requireFile("certificate file", t.certFile);
  if (!t.chainFile.empty()) requireFile("chain file", t.chainFile);

  ssl::context ctx(ssl::context::tls_server);
  ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                  ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                  ssl::context::single_dh_use);
  // Sets the TLS 1.2 floor through OpenSSL's version API as well as through the option flags
  // above.
  SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_2_VERSION);
  // Always answer the password question: without a callback OpenSSL would ask on the terminal.
  ctx.set_password_callback([pw = t.password](size_t, ssl::context::password_purpose) {
    return pw ? pw() : std::string();
  });
  boost::system::error_code ec;
  // Loads the leaf certificate plus any certificates that follow it in the same file.
  ctx.use_certificate_chain_file(t.certFile, ec);
  if (ec) tlsFail("certificate file", t.certFile, ec.message());
  ctx.use_private_key_file(t.keyFile, ssl::context::pem, ec);
  if (ec) tlsFail("key file", t.keyFile, ec.message());
  // Rejects a key that belongs to a different certificate now, instead of letting every later
  // handshake fail.
  if (SSL_CTX_check_private_key(ctx.native_handle()) != 1)
    tlsFail("key file", t.keyFile, "does not match the certificate");
  if (!t.chainFile.empty()) {
    BIO* bio = BIO_new_file(t.chainFile.c_str(), "r");
    if (!bio) tlsFail("chain file", t.chainFile, "cannot be read");
    int added = 0;
    // Reads certificates until PEM_read_bio_X509 returns null. add1 takes its own reference, which
    // is why each certificate is freed right after being added.
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      SSL_CTX_add1_chain_cert(ctx.native_handle(), cert);
      X509_free(cert);
      ++added;
    }
    BIO_free(bio);
    ERR_clear_error();  // the end of the file leaves a "no start line" error behind
    // A chain file that exists but yields no certificate is treated as an error rather than
    // ignored.
    if (added == 0) tlsFail("chain file", t.chainFile, "holds no certificate");
  }
  return ctx;
}

// A temporary file that is closed and removed with its owner.
class TSpoolFile {
 public:
  TSpoolFile() = default;
  // Leaves the source with fd -1 and an empty name, so only one owner ever closes or unlinks the
  // file.
  TSpoolFile(TSpoolFile&& o) noexcept : fd_(o.fd_), name_(std::move(o.name_)) {
    o.fd_ = -1;
    o.name_.clear();
  }
  TSpoolFile& operator=(TSpoolFile&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
      name_ = std::move(o.name_);
      o.name_.clear();
    }
    return *this;
  }
  ~TSpoolFile() { reset(); }

  bool isOpen() const { return !name_.empty(); }
  const std::string& name() const { return name_; }

  // Uses the given folder, else the system temporary folder, else /tmp when that lookup fails.
  // mkostemp replaces the XXXXXX suffix with unique characters, and O_CLOEXEC keeps the descriptor
  // out of child processes. On failure ec carries errno and the object stays unopened.
  void create(const std::string& folder, beast::error_code& ec) {
    std::error_code fec;
    std::string dir = folder.empty() ? std::filesystem::temp_directory_path(fec).string() : folder;
    if (dir.empty()) dir = "/tmp";
    // Adds a slash only when it is missing: "/var/spool" becomes "/var/spool/quorvel-body-XXXXXX",
    // while "/var/spool/" gets no second slash.
    std::string name = dir + (dir.back() == '/' ? "" : "/") + "quorvel-body-XXXXXX";
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
      ec = beast::error_code(errno, boost::system::generic_category());
      return;
    }
    fd_ = fd;
    name_ = std::move(name);
  }

  // Loops because write may accept fewer bytes than asked, and retries after EINTR. Any other
  // error stops with errno in ec, leaving an unknown part written.
  void write(const char* p, size_t n, beast::error_code& ec) {
    while (n > 0) {
      ssize_t w = ::write(fd_, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        ec = beast::error_code(errno, boost::system::generic_category());
        return;
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  // Called by the destructor and by move assignment, so an abandoned spool file is always deleted
  // from disk.
  void reset() {
    close();
    if (!name_.empty()) ::unlink(name_.c_str());
    name_.clear();
  }

  // -1 means no descriptor. isOpen goes by name_, so after close() the file still counts as open,
  // and put keeps routing to it, until reset.
  int fd_ = -1;
  std::string name_;
};

// A request body that stays in memory up to a threshold and goes to a temporary file beyond
// it. URL-encoded forms always stay in memory: their parameters are read from the bytes.
struct TSpoolBody {
  struct value_type {
    std::string bytes;
    TSpoolFile file;
    // The maximum value means "never spool"; do_read_header replaces it with
    // settings.spoolThreshold for each request.
    uint64_t threshold = std::numeric_limits<uint64_t>::max();
    std::string folder;
  };

  class reader {
   public:
    // The parser makes its reader before the header arrives; init comes after it.
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>& h, value_type& b)
        : contentType_([&h] { return std::string(h[http::field::content_type]); }), body_(b) {}

    // Compares only the first 33 characters, the length of the form type, so "; charset=..."
    // parameters still match. A known Content-Length above the threshold spools at once, for
    // example 10 MiB of JSON with an 8 MiB threshold. Otherwise the full length is reserved in
    // memory, which body_limit bounds. Chunked bodies have no length and are decided in put.
    void init(const boost::optional<uint64_t>& length, beast::error_code& ec) {
      ec = {};
      inMemory_ =
          sameText(contentType_().substr(0, 33), "application/x-www-form-urlencoded");
      if (length && *length > body_.threshold && !inMemory_)
        spool(ec);
      else if (length)
        body_.bytes.reserve(static_cast<size_t>(*length));
    }

    template <class ConstBufferSequence>
    size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      ec = {};
      const size_t n = net::buffer_size(buffers);
      // Spools before appending once memory would pass the threshold. With threshold 100, 90 bytes
      // held and 20 arriving, 110 > 100, so the 90 bytes move to the file and the 20 follow them
      // there.
      if (!body_.file.isOpen() && !inMemory_ && body_.bytes.size() + n > body_.threshold) {
        spool(ec);
        if (ec) return 0;
      }
      for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers);
           ++it) {
        net::const_buffer b = *it;
        if (body_.file.isOpen()) {
          body_.file.write(static_cast<const char*>(b.data()), b.size(), ec);
          if (ec) return 0;
        } else {
          body_.bytes.append(static_cast<const char*>(b.data()), b.size());
        }
      }
      // Always reports the whole buffer as consumed, since every byte is stored either in memory
      // or in the file.
      return n;
    }

    // Only the descriptor is closed; the name survives so on_request can hand the path to the
    // handler.
    void finish(beast::error_code& ec) {
      ec = {};
      body_.file.close();
    }

   private:
    // Copies what is already in memory to the new file, then swaps with an empty string to release
    // the capacity, not just the contents.
    void spool(beast::error_code& ec) {
      body_.file.create(body_.folder, ec);
      if (ec) return;
      body_.file.write(body_.bytes.data(), body_.bytes.size(), ec);
      std::string().swap(body_.bytes);
    }

    std::function<std::string()> contentType_;
    value_type& body_;
    bool inMemory_ = false;
  };
};

// One outgoing message with its serializer, kept alive across the partial writes.
template <class Body>
struct TOutgoing {
  // sr is built from a reference to msg, so msg must be declared first. The pair is only used
  // through a shared_ptr, which keeps that address stable.
  explicit TOutgoing(http::response<Body>&& m) : msg(std::move(m)), sr(msg) {}
  http::response<Body> msg;
  http::response_serializer<Body> sr;
};

// What follows a finished write: read the body after a 100 Continue, wait for the next request, or
// close.
enum class TAfter { ReadBody, NextRequest, Close };

// Reads requests, enforces limits and timeouts, runs the handler and writes the answers of one
// connection. Derived supplies stream() and the transport-specific start and close.
template <class Derived>
class TConnection {
 public:
  // The constructor increments and the destructor decrements the counter, so it equals the number
  // of live connection objects that the listener compares with maxConnections.
  TConnection(Impl& srv, std::string remote, uint16_t localPort, bool tls)
      : srv_(srv), remote_(std::move(remote)), localPort_(localPort), tls_(tls) {
    ++srv_.connections;
  }
  ~TConnection() { --srv_.connections; }

 protected:
  Derived& derived() { return static_cast<Derived&>(*this); }
  auto& lowest() { return beast::get_lowest_layer(derived().stream()); }
  auto self() { return derived().shared_from_this(); }

  // The first request of a connection reads its header at once; later ones first wait
  // (idle timeout) for a byte, then must complete the header in time.
  void do_read() {
    // A non-empty buffer holds bytes of a pipelined request that were already read, so there is no
    // idle wait before parsing them.
    if (first_ || buffer_.size() > 0) return do_read_header();
    lowest().expires_after(srv_.settings.idleTimeout);
    // Reads at most 2048 bytes into the buffer's free space; they are committed only on success.
    derived().stream().async_read_some(
        buffer_.prepare(2048), [self = self()](beast::error_code ec, size_t n) {
          if (ec) return;  // closed, timed out or stopped
          self->buffer_.commit(n);
          self->do_read_header();
        });
  }

  void do_read_header() {
    // Each request gets a new parser, with its limits and body settings applied before any byte is
    // parsed. header_limit takes a uint32_t, so larger settings are clamped.
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(
        std::min<size_t>(srv_.settings.headerLimit, std::numeric_limits<uint32_t>::max())));
    parser_->body_limit(srv_.settings.bodyLimit);
    parser_->get().body().threshold = srv_.settings.spoolThreshold;
    parser_->get().body().folder = srv_.settings.spoolFolder;
    lowest().expires_after(srv_.settings.headerTimeout);
    http::async_read_header(derived().stream(), buffer_, *parser_,
                            beast::bind_front_handler(&TConnection::on_header, self()));
  }

  void on_header(beast::error_code ec, size_t) {
    if (ec) return on_read_error(ec);
    first_ = false;
    auto& h = parser_->get();
    // Only GET, HEAD and POST pass; any other method gets 501 and the connection closes.
    if (h.method() != http::verb::get && h.method() != http::verb::head &&
        h.method() != http::verb::post)
      return send_error(http::status::not_implemented, "Not Implemented");
    // The interim 100 is sent only while the body is still outstanding. is_done is already true
    // when there is no body, and then no 100 is sent.
    if (sameText(h[http::field::expect], "100-continue") && !parser_->is_done()) {
      http::response<http::empty_body> cont{http::status::continue_, h.version()};
      return do_write(std::move(cont), TAfter::ReadBody);
    }
    do_read_body();
  }

  // A body may take long in total; only a stall longer than the idle timeout ends it.
  void do_read_body() {
    // Loops one read at a time until the parser reports the message complete, resetting the idle
    // timer before each read.
    if (parser_->is_done()) return on_request();
    lowest().expires_after(srv_.settings.idleTimeout);
    http::async_read_some(derived().stream(), buffer_, *parser_,
                          [self = self()](beast::error_code ec, size_t) {
                            if (ec) return self->on_read_error(ec);
                            self->do_read_body();
                          });
  }

  // Paths that send nothing start no new operation, so the last shared_ptr is released and the
  // connection object is destroyed.
  void on_read_error(beast::error_code ec) {
    if (ec == http::error::header_limit)
      return send_error(http::status::request_header_fields_too_large,
                        "Request Header Fields Too Large");
    if (ec == http::error::body_limit)
      return send_error(http::status::payload_too_large, "Payload Too Large");
    if (ec == http::error::end_of_stream) return derived().do_close();
    // A client that left mid-message gets nothing; a timed-out stream is already closed and
    // other socket errors leave no one to answer.
    if (ec.category() == beast::error_code(http::error::bad_target).category() &&
        ec != http::error::partial_message)
      return send_error(http::status::bad_request, "Bad Request");
  }

  // Always HTTP/1.1 (version 11) with Connection: close, and the connection closes once the error
  // has been written.
  void send_error(http::status status, std::string_view text) {
    http::response<http::string_body> res{status, 11};
    if (!srv_.settings.serverName.empty()) res.set(http::field::server, srv_.settings.serverName);
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = std::string(text);
    res.keep_alive(false);
    res.prepare_payload();
    do_write(std::move(res), TAfter::Close);
  }

  void on_request() {
    // release moves the message out of the parser; the parser is dropped so the next request
    // builds a new one.
    http::request<TSpoolBody> msg = parser_->release();
    parser_.reset();
    const bool keep = msg.keep_alive();
    const bool head = msg.method() == http::verb::head;
    const unsigned version = msg.version();

    THttpRequest req;
    req.method = std::string(msg.method_string());
    // Beast encodes the version as major*10+minor: 11 becomes "HTTP/1.1" and 10 becomes
    // "HTTP/1.0".
    req.version = "HTTP/" + std::to_string(version / 10) + "." + std::to_string(version % 10);
    req.target = std::string(msg.target());
    req.contentType = std::string(msg[http::field::content_type]);
    // Copies every field in arrival order, duplicates included, and gathers cookies from each
    // Cookie header.
    for (const auto& f : msg) {
      req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
      if (f.name() == http::field::cookie) req.addCookies(f.value());
    }
    // Only one of the two is filled: the body bytes, or the spool file whose name stays empty when
    // the body was kept in memory.
    req.body = std::move(msg.body().bytes);
    // Removed once the handler has answered, before the answer leaves.
    TSpoolFile spooled = std::move(msg.body().file);
    req.bodyFile = spooled.name();
    req.parseTarget();
    req.remoteAddress = remote_;
    req.localPort = localPort_;
    req.tls = tls_;
    req.sessions = &srv_.sessions;

    std::string incoming;
    // The first session cookie that the store accepts for this remote address wins; incoming
    // remembers its value so that a change can be detected afterwards.
    for (const auto& c : req.cookies) {
      if (!sameText(c.name, kSessionCookie)) continue;
      if ((req.session = srv_.sessions.find(c.value, remote_))) {
        incoming = c.value;
        break;
      }
    }
    // Every request therefore reaches the handler with a session.
    if (!req.session) req.session = srv_.sessions.create(remote_);

    THttpResponse res;
    try {
      // Runs on the pool thread that completed the read, so a slow handler holds that thread until
      // it returns.
      srv_.handler(req, res);
    } catch (const std::exception& e) {
      // Starts from a fresh response, discarding headers, cookies and any file name the handler
      // had set.
      res = THttpResponse{};
      res.status = 500;
      res.contentType = "text/plain; charset=utf-8";
      res.body = e.what();
    } catch (...) {
      res = THttpResponse{};
      res.status = 500;
      res.contentType = "text/plain; charset=utf-8";
      res.body = "Internal Server Error";
    }
    // Assigning an empty object destroys the old one, which closes the spool file and unlinks it.
    spooled = TSpoolFile();
    // A new or re-keyed session reaches the browser unless the handler set the cookie itself.
    std::string id = req.session->id();
    bool handlerSetIt = std::any_of(res.cookies.begin(), res.cookies.end(), [](const auto& c) {
      return sameText(c.name, kSessionCookie);
    });
    // A Set-Cookie is added when the session id differs from the incoming one, that is, for a new
    // session or one the handler changed.
    if (!sameText(id, incoming) && !handlerSetIt)
      res.cookies.push_back({std::string(kSessionCookie), id});

    send_response(res, head, keep, version);
  }

  template <class Body>
  void fill_header(http::response<Body>& m, const THttpResponse& r, bool keep) {
    // The status is set numerically. Content-Type and Server lines replace existing values, other
    // lines are appended so repeated headers survive, and lines that splitHeaderLine rejects are
    // dropped.
    m.result(static_cast<unsigned>(r.status));
    if (!srv_.settings.serverName.empty()) m.set(http::field::server, srv_.settings.serverName);
    if (!r.contentType.empty()) m.set(http::field::content_type, r.contentType);
    std::string name, value;
    for (const auto& line : r.headerLines) {
      if (!splitHeaderLine(line, name, value)) continue;
      if (sameText(name, "Content-Type") || sameText(name, "Server"))
        m.set(name, value);
      else
        m.insert(name, value);
    }
    for (const auto& c : r.cookies) {
      // Separators in a cookie would split it or start a header of their own.
      auto bad = [](const std::string& s) { return s.find_first_of(";\r\n") != s.npos; };
      if (c.name.empty() || bad(c.name) || bad(c.value) || bad(c.path)) continue;
      // setCookieText is also told whether this connection uses TLS.
      m.insert(http::field::set_cookie, setCookieText(c, tls_));
    }
    // Sets or removes the Connection header according to the request version and the client's
    // keep-alive wish.
    m.keep_alive(keep);
  }

  void send_response(THttpResponse& r, bool head, bool keep, unsigned version) {
    // Statuses outside three digits, such as 42 or 1000, become 500.
    if (r.status < 100 || r.status > 999) r.status = 500;
    // These answers carry no body by definition.
    bool bodyless = r.status < 200 || r.status == 204 || r.status == 304;
    TAfter after = keep ? TAfter::NextRequest : TAfter::Close;

    std::optional<http::file_body::value_type> file;
    // A file is opened only when a body will be used; if opening fails, the answer becomes a 404
    // text response.
    if (!r.fileName.empty() && !bodyless) {
      beast::error_code ec;
      file.emplace();
      file->open(r.fileName.c_str(), beast::file_mode::scan, ec);
      if (ec) {
        file.reset();
        r.status = 404;
        r.fileName.clear();
        r.contentType = "text/plain; charset=utf-8";
        r.body = "Not Found";
      }
    }
    // The placeholder ok status is overwritten by fill_header. HEAD still reports the
    // Content-Length that GET would send; 1xx, 204 and 304 get none.
    if (head || bodyless) {
      http::response<http::empty_body> m{http::status::ok, version};
      fill_header(m, r, keep);
      if (!bodyless) m.content_length(file ? file->size() : r.body.size());
      return do_write(std::move(m), after);
    }
    if (file) {
      http::response<http::file_body> m{http::status::ok, version};
      fill_header(m, r, keep);
      m.body() = std::move(*file);
      // prepare_payload sets Content-Length from the file size, or from the string size below.
      m.prepare_payload();
      return do_write(std::move(m), after);
    }
    http::response<http::string_body> m{http::status::ok, version};
    fill_header(m, r, keep);
    m.body() = std::move(r.body);
    m.prepare_payload();
    do_write(std::move(m), after);
  }

  template <class Body>
  void do_write(http::response<Body>&& m, TAfter after) {
    // Heap allocation keeps the message and its serializer alive until the last write handler has
    // run.
    do_write_some(std::make_shared<TOutgoing<Body>>(std::move(m)), after);
  }

  // Written piece by piece so that a large file is limited by stalls, not by its total time.
  template <class Body>
  void do_write_some(std::shared_ptr<TOutgoing<Body>> out, TAfter after) {
    // The timer restarts before every piece: a large file sent slowly may take a long time
    // overall, but no single piece may stall longer than idleTimeout.
    lowest().expires_after(srv_.settings.idleTimeout);
    auto& sr = out->sr;
    http::async_write_some(
        derived().stream(), sr,
        [self = self(), out = std::move(out), after](beast::error_code ec, size_t) mutable {
          // A write error starts nothing new, so the connection is released.
          if (ec) return;
          if (!out->sr.is_done()) return self->do_write_some(std::move(out), after);
          self->on_write(after);
        });
  }

  void on_write(TAfter after) {
    switch (after) {
      case TAfter::ReadBody:
        return do_read_body();
      case TAfter::NextRequest:
        return do_read();
      case TAfter::Close:
        return derived().do_close();
    }
  }

  Impl& srv_;
  // Persists across requests of one connection, carrying pipelined bytes from one request to the
  // next.
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<TSpoolBody>> parser_;
  std::string remote_;
  uint16_t localPort_;
  bool tls_;
  // Stays true until the first header arrives, so the first request skips the idle wait.
  bool first_ = true;
};

class TPlainConnection : public TConnection<TPlainConnection>,
                         public std::enable_shared_from_this<TPlainConnection> {
 public:
  TPlainConnection(Impl& srv, tcp::socket&& s, std::string remote, uint16_t port)
      : TConnection(srv, std::move(remote), port, false), stream_(std::move(s)) {}

  beast::tcp_stream& stream() { return stream_; }

  // The socket was accepted onto its own strand, so dispatching there serialises every handler of
  // this connection.
  void run() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->do_read(); });
  }

  // Stops sending, then reads what the client still sends until it closes, so that an
  // answer sent before the whole request was read is not lost to a reset.
  void do_close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    // A failed shutdown leaves nothing to drain, so the connection is released at once.
    if (ec) return;
    // Uses the shorter of the two limits: with idleTimeout at 500 ms the linger lasts 500 ms,
    // otherwise 2 s.
    stream_.expires_after(std::min(kLingerLimit, srv_.settings.idleTimeout));
    do_drain();
  }

 private:
  friend class TConnection<TPlainConnection>;

  // Discards incoming bytes until end of stream, an error, or the timer expiring and closing the
  // socket.
  void do_drain() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                              if (!ec) self->do_drain();
                            });
  }

  beast::tcp_stream stream_;
};

class TTlsConnection : public TConnection<TTlsConnection>,
                       public std::enable_shared_from_this<TTlsConnection> {
 public:
  TTlsConnection(Impl& srv, tcp::socket&& s, std::string remote, uint16_t port)
      : TConnection(srv, std::move(remote), port, true), stream_(std::move(s), *srv.tls) {}

  beast::ssl_stream<beast::tcp_stream>& stream() { return stream_; }

  void run() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      // The handshake gets its own headerTimeout window; do_read_header then starts a new one for
      // the first request's header.
      beast::get_lowest_layer(self->stream_).expires_after(self->srv_.settings.headerTimeout);
      self->stream_.async_handshake(ssl::stream_base::server,
                                    [self](beast::error_code ec) {
                                      if (!ec) self->do_read();
                                    });
    });
  }

  // Sends the TLS close notification within the linger limit and ignores the result; when it
  // completes, the last reference goes.
  void do_close() {
    beast::get_lowest_layer(stream_).expires_after(
        std::min(kLingerLimit, srv_.settings.idleTimeout));
    stream_.async_shutdown([self = shared_from_this()](beast::error_code) {});
  }

 private:
  friend class TConnection<TTlsConnection>;
  beast::ssl_stream<beast::tcp_stream> stream_;
};

}  // namespace

class TListener : public std::enable_shared_from_this<TListener> {
 public:
  // Binds and listens at once; throws std::system_error naming the port.
  TListener(Impl& srv, const tcp::endpoint& ep, bool tls)
      : srv_(srv), acceptor_(srv.ioc), retry_(acceptor_.get_executor()), tls_(tls) {
    beast::error_code ec;
    auto fail = [&] {
      throw std::system_error(ec, "Port " + std::to_string(ep.port()));
    };
    acceptor_.open(ep.protocol(), ec);
    if (ec) fail();
    // Lets a restarted server bind again to a port whose old connections are still in TIME_WAIT.
    acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (ec) fail();
    acceptor_.bind(ep, ec);
    if (ec) fail();
    acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) fail();
    // Reads the bound port back, which resolves a requested port 0; this overload throws
    // std::system_error on failure.
    port_ = acceptor_.local_endpoint().port();
  }

  uint16_t port() const { return port_; }

  void run() { do_accept(); }

 private:
  void do_accept() {
    // Each accepted socket gets a new strand, so one connection's handlers never run concurrently
    // while the pool serves many connections at once.
    acceptor_.async_accept(net::make_strand(srv_.ioc),
                           beast::bind_front_handler(&TListener::on_accept, shared_from_this()));
  }

  void on_accept(beast::error_code ec, tcp::socket socket) {
    // Aborted means the acceptor was closed, so accepting stops here.
    if (ec == net::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors or the like: pause instead of spinning on the failing accept.
      retry_.expires_after(std::chrono::milliseconds(50));
      retry_.async_wait([self = shared_from_this()](beast::error_code e) {
        if (!e) self->do_accept();
      });
      return;
    }
    // With maxConnections 1000 and 1000 live connections, the next socket is dropped unanswered.
    if (srv_.connections.load() < srv_.settings.maxConnections) {
      std::string remote = remoteText(socket);
      beast::error_code lec;
      uint16_t local = socket.local_endpoint(lec).port();
      if (tls_)
        std::make_shared<TTlsConnection>(srv_, std::move(socket), remote, local)->run();
      else
        std::make_shared<TPlainConnection>(srv_, std::move(socket), remote, local)->run();
    }
    // Too many connections: the socket closes as it goes out of scope.
    do_accept();
  }

  Impl& srv_;
  tcp::acceptor acceptor_;
  net::steady_timer retry_;
  bool tls_;
  uint16_t port_ = 0;
};

// The 30-minute session timeout applies only until start replaces it with settings.sessionTimeout.
THttpServer::THttpServer(THttpSessionStore::Clock clock)
    : sessions_(std::chrono::minutes(30), std::move(clock)) {}

THttpServer::~THttpServer() {
  try {
    stop();
  } catch (...) {
    // Only a pool thread destroying its own server gets here; nothing sensible is left to do.
  }
}

// Order matters: the old server is stopped and the input validated, then TLS and the listeners are
// built, where any throw destroys impl so nothing keeps listening. Only then do accepting and the
// threads start, ports are published and impl is kept.
bool THttpServer::start(const THttpSettings& settings, THttpHandler handler) {
  std::lock_guard g(startMutex_);
  stopLocked();
  if (settings.listen.empty()) throw std::runtime_error("No port to listen on");
  if (!handler) throw std::runtime_error("No request handler");
  auto impl = std::make_unique<THttpRunning>(settings, std::move(handler), sessions_);
  bool anyTls = std::any_of(settings.listen.begin(), settings.listen.end(),
                            [](const THttpListen& l) { return l.tls; });
  // A TLS context is built only when some port uses TLS, so plain-only servers need no key files.
  if (anyTls) impl->tls.emplace(makeTlsContext(settings.tls));
  beast::error_code ec;
  auto address = net::ip::make_address(settings.bindAddress, ec);
  if (ec) throw std::runtime_error("Bad listen address: " + settings.bindAddress);
  for (const auto& l : settings.listen) {
    auto listener = std::make_shared<TListener>(*impl, tcp::endpoint(address, l.port), l.tls);
    impl->ports.push_back(listener->port());
    impl->listeners.push_back(std::move(listener));
  }
  sessions_.setTimeout(settings.sessionTimeout);
  for (auto& l : impl->listeners) l->run();
  Impl& r = *impl;
  // Each thread re-enters run after an escaped exception and leaves only when run returns, which
  // happens once the io_context is stopped.
  for (int i = 0; i < std::max(1, settings.threads); ++i)
    impl->threads.emplace_back([&r] {
      for (;;) {
        try {
          r.ioc.run();
          return;
        } catch (...) {
          // Completion handlers catch their own errors; whatever still escapes must not take
          // the pool thread with it.
        }
      }
    });
  {
    std::lock_guard s(stateMutex_);
    // Published under stateMutex_ so active() and ports() can read them without startMutex_.
    ports_ = impl->ports;
  }
  impl_ = std::move(impl);
  return true;
}

bool THttpServer::stop() {
  std::lock_guard g(startMutex_);
  stopLocked();
  return false;
}

// Refuses to run on a pool thread, since joining would wait for itself. Ports are cleared first so
// active() reports false at once.
void THttpServer::stopLocked() {
  if (!impl_) return;
  for (const auto& t : impl_->threads)
    if (t.get_id() == std::this_thread::get_id())
      throw std::logic_error("THttpServer::stop called from a handler");
  {
    std::lock_guard s(stateMutex_);
    ports_.clear();
  }
  // Makes run return in every thread even while operations are still pending.
  impl_->ioc.stop();
  for (auto& t : impl_->threads) t.join();
  // Drops the server's own references; listeners still held by pending accept handlers go when the
  // io_context destroys those handlers.
  impl_->listeners.clear();
  // Destroying the io_context destroys the pending operations and with them every connection.
  impl_.reset();
}

// Reads only ports_, so handlers can call it even while start or stop holds startMutex_.
bool THttpServer::active() const {
  std::lock_guard s(stateMutex_);
  return !ports_.empty();
}

std::vector<uint16_t> THttpServer::ports() const {
  std::lock_guard s(stateMutex_);
  return ports_;
}

}  // namespace quorvel
