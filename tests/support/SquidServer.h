#pragma once

// A real proxy for end-to-end tests: squid, started in the foreground (-N) on a free port of
// 127.0.0.1 with a configuration made for the test: no cache at all, every file (pid, logs,
// the password file) in a private temporary directory, requests from localhost only, CONNECT
// only to the ports the test names, and, when asked, Basic authentication by a user and
// password the fixture writes in htpasswd form.
//
// squid refuses to run as root: as root, it is told to work as nobody, and the directory is
// handed to nobody. The constructor returns once squid accepts connections; it raises
// std::runtime_error, with squid's log in the message, when squid is missing, exits early or
// does not accept within 30 s. The destructor stops squid (it closes at once:
// shutdown_lifetime 0) and removes the directory.
//
//   testsupport::SquidServer squid({.connectPorts = {tlsPort}});
//   ... http_proxy=squid.ProxyUrl() marquelo-get http://127.0.0.1:<nginx>/page.html ...
//   EXPECT_TRUE(squid.WaitForAccessLog("/page.html"));

#include "tests/support/ChildServer.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <memory>

namespace testsupport {

class SquidServer {
public:
  struct Options {
    // Ports a CONNECT may reach; every other CONNECT is refused with 403.
    QList<uint16_t> connectPorts;
    // With a user name, every request needs that user's password (407 otherwise).
    QString username;
    QString password;
  };

  explicit SquidServer(const Options& options);
  ~SquidServer();
  Q_DISABLE_COPY(SquidServer)

  // Whether a squid binary (and the Basic helper) is installed where the fixture looks.
  static bool Available();

  uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>", or "http://user:password@127.0.0.1:<port>" with credentials.
  QString ProxyUrl(const QString& username = {}, const QString& password = {}) const;
  // The access log as squid has written it so far: one line per transaction.
  QString AccessLog() const;
  // Waits up to limit until a line of the access log contains text; squid writes a line once
  // the transaction ends, a moment after the client has its answer.
  bool WaitForAccessLog(const QString& text,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
  bool StartOnFreePort(const Options& options);
  QString CacheLog() const;

  QTemporaryDir dir_;
  std::unique_ptr<ChildServer> child_;
  uint16_t port_ = 0;
};

} // namespace testsupport
