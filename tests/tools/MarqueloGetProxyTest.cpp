// marquelo-get behind the user's proxy: squid as the real proxy, with nginx and scripted peers
// behind it, the proxy chosen from the environment or the command line.

#include "http/IdResourceStringsProtocols.h"
#include "tests/support/NamedRow.h"
#include "tests/support/NginxServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedHTTPServer.h"
#include "tests/support/SquidServer.h"
#include "tests/tools/RunMarqueloGet.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>

namespace {

using namespace testsupport;

class MarqueloGetSquid : public testing::Test {
protected:
  static void SetUpTestSuite() {
    nginx_ = std::make_unique<testsupport::NginxServer>();
    nginx_->AddFile(QStringLiteral("a.txt"), "first body\n");
    squid_ = std::make_unique<SquidServer>(SquidServer::Options{});
    guarded_ = std::make_unique<SquidServer>(
        SquidServer::Options{{}, QStringLiteral("ann"), QStringLiteral("s3cr@t")});
  }
  static void TearDownTestSuite() {
    guarded_.reset();
    squid_.reset();
    nginx_.reset();
  }

  static std::unique_ptr<testsupport::NginxServer> nginx_;
  static std::unique_ptr<SquidServer> squid_;
  static std::unique_ptr<SquidServer> guarded_;
};

std::unique_ptr<testsupport::NginxServer> MarqueloGetSquid::nginx_;
std::unique_ptr<SquidServer> MarqueloGetSquid::squid_;
std::unique_ptr<SquidServer> MarqueloGetSquid::guarded_;

TEST_F(MarqueloGetSquid, FetchesHttpThroughTheProxyOfHttpProxy) {
  const QString url = nginx_->BaseUrl() + QStringLiteral("/a.txt");
  const ProgramRun run = MarqueloGet({url}, {{QStringLiteral("http_proxy"), squid_->ProxyUrl()}});
  ASSERT_EQ(run.exitCode, 0) << run.err.data();
  EXPECT_EQ(run.out, QByteArray("first body\n"));
  EXPECT_TRUE(squid_->WaitForAccessLog(QStringLiteral(" GET ") + url))
      << squid_->AccessLog().toStdString();
}

// The password holds an "@", written percent-encoded in the address as it must be.
TEST_F(MarqueloGetSquid, AnswersTheProxysChallengeWithTheCredentialsOfItsAddress) {
  const QString url = nginx_->BaseUrl() + QStringLiteral("/a.txt");
  const ProgramRun run =
      MarqueloGet({url}, {{QStringLiteral("http_proxy"), guarded_->ProxyUrl("ann", "s3cr%40t")}});
  ASSERT_EQ(run.exitCode, 0) << run.err.data();
  EXPECT_EQ(run.out, QByteArray("first body\n"));
  EXPECT_TRUE(guarded_->WaitForAccessLog(QStringLiteral("TCP_DENIED/407 ")));
  EXPECT_TRUE(guarded_->WaitForAccessLog(QStringLiteral(" GET %1 ann ").arg(url)))
      << guarded_->AccessLog().toStdString();

  const ProgramRun wrong =
      MarqueloGet({url}, {{QStringLiteral("http_proxy"), guarded_->ProxyUrl("ann", "guess")}});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(wrong.err, QByteArray("EIdHTTPProtocolException: HTTP/1.1 407 Proxy Authentication "
                                  "Required [407]\n"));
  EXPECT_TRUE(wrong.out.isEmpty());
}

// Squid marks what it forwards with "Via"; a request that comes without went direct.
TEST_F(MarqueloGetSquid, ARedirectToAHostUnderNoProxyGoesDirect) {
  ScriptedHTTPServer server({Reply{Response("HTTP/1.1 200 OK", "direct")}});
  const QString direct = QStringLiteral("http://localhost:%1/b.txt").arg(server.Port());
  ScriptedHTTPServer origin(
      {Reply{Response("HTTP/1.1 302 Found", {}, "Location: " + direct.toUtf8() + "\r\n")}});
  const ProgramRun run = MarqueloGet({origin.Url("/away")},
                                     {{QStringLiteral("http_proxy"), squid_->ProxyUrl()},
                                      {QStringLiteral("no_proxy"), QStringLiteral("LOCALHOST")}});
  ASSERT_EQ(run.exitCode, 0) << run.err.data();
  EXPECT_EQ(run.out, QByteArray("direct"));
  EXPECT_EQ(origin.RequestLine(0), QByteArray("GET /away HTTP/1.1"));
  EXPECT_FALSE(origin.Header(0, "Via").isEmpty());
  EXPECT_EQ(server.RequestLine(0), QByteArray("GET /b.txt HTTP/1.1"));
  EXPECT_TRUE(server.Header(0, "Via").isEmpty());
  EXPECT_EQ(server.Header(0, "Host"), QStringLiteral("localhost:%1").arg(server.Port()).toUtf8());
}

struct ChoiceCase : testsupport::NamedRow {
  QStringList arguments;                        // "SQUID" stands for the proxy's address
  QList<std::pair<QString, QString>> variables; // likewise
  bool throughSquid;
};

class MarqueloGetProxyChoice : public MarqueloGetSquid,
                               public testing::WithParamInterface<ChoiceCase> {};

TEST_P(MarqueloGetProxyChoice, TheCommandLineOverridesTheEnvironment) {
  ScriptedHTTPServer server({Reply{Response("HTTP/1.1 200 OK", "here")}});
  QStringList arguments = GetParam().arguments;
  arguments.replaceInStrings(QStringLiteral("SQUID"), squid_->ProxyUrl());
  arguments << server.Url(QStringLiteral("/choice"));
  QList<std::pair<QString, QString>> variables = GetParam().variables;
  for (auto& variable : variables) {
    variable.second.replace(QStringLiteral("SQUID"), squid_->ProxyUrl());
  }
  const ProgramRun run = MarqueloGet(arguments, variables);
  ASSERT_EQ(run.exitCode, 0) << run.err.data();
  EXPECT_EQ(run.out, QByteArray("here"));
  EXPECT_EQ(server.Header(0, "Via").isEmpty(), !GetParam().throughSquid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarqueloGetProxyChoice,
    testing::Values(
        ChoiceCase{"ProxyOption", {"--proxy", "SQUID"}, {}, true},
        ChoiceCase{"ProxyOptionOverUnreadable",
                   {"--proxy", "SQUID"},
                   {{"http_proxy", "socks5://127.0.0.1:1"}},
                   true},
        ChoiceCase{"EmptyProxyOptionTurnsItOff", {"--proxy", ""}, {{"http_proxy", "SQUID"}}, false},
        ChoiceCase{"NoProxyOption",
                   {"--noproxy", "example.test, 127.0.0.1"},
                   {{"http_proxy", "SQUID"}},
                   false},
        ChoiceCase{"NoProxyOptionOverEnvironment",
                   {"--noproxy", "example.test"},
                   {{"http_proxy", "SQUID"}, {"no_proxy", "*"}},
                   true},
        ChoiceCase{"AllProxy", {}, {{"all_proxy", "SQUID"}}, true},
        ChoiceCase{"UpperCaseHttpProxyIgnored", {}, {{"HTTP_PROXY", "SQUID"}}, false}),
    testsupport::RowName());

// --- The desktop's settings ---------------------------------------------------------------------

// A desktop whose proxy settings name squid, or a dead proxy, or a proxy auto-config file.
struct DesktopCase : testsupport::NamedRow {
  // "gsettings set" arguments; SQUID and DEAD stand for their addresses, SQUIDPORT and DEADPORT
  // for their ports, PAC for the PAC file's URL.
  QStringList settings;
  const char* pac; // the PAC file's text (SQUID and DEAD as above), or null
  QList<std::pair<QString, QString>> variables; // SQUID and DEAD as above
  bool throughSquid;
  QStringList said; // lines that -v must print, in order; SQUID, DEAD and PAC as above
};

class MarqueloGetDesktopProxy : public MarqueloGetSquid,
                                public testing::WithParamInterface<DesktopCase> {};

// marquelo-get as a desktop user starts it: in a GNOME session (a private session bus and home
// of its own) where the settings were made with gsettings, and no proxy variable is set.
TEST_P(MarqueloGetDesktopProxy, FollowsTheDesktopWhereTheEnvironmentHasNoSay) {
  const DesktopCase& c = GetParam();
  if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty()) {
    GTEST_SKIP() << "no dbus-run-session or gsettings here";
  }
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  RefusingPort dead;
  const QString pacPath = home.filePath(QStringLiteral("proxy.pac"));
  const auto fill = [&](QString text) {
    return text.replace(QStringLiteral("SQUIDPORT"), QString::number(squid_->Port()))
        .replace(QStringLiteral("DEADPORT"), QString::number(dead.Port()))
        .replace(QStringLiteral("SQUID"), QStringLiteral("127.0.0.1:%1").arg(squid_->Port()))
        .replace(QStringLiteral("DEAD"), QStringLiteral("127.0.0.1:%1").arg(dead.Port()))
        .replace(QStringLiteral("PAC"), QUrl::fromLocalFile(pacPath).toString());
  };
  if (c.pac) {
    QFile file(pacPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(fill(QString::fromUtf8(c.pac)).toUtf8());
  }
  // GNOME leaves loopback addresses out by default, and the peers here are on loopback.
  QString script =
      QStringLiteral("set -e\ngsettings set org.gnome.system.proxy ignore-hosts \"[]\"\n");
  for (const QString& setting : c.settings) {
    script += QStringLiteral("gsettings set ") + fill(setting) + u'\n';
  }
  script += QStringLiteral("exec \"$0\" -v \"$1\"\n");
  ScriptedHTTPServer server({Reply{Response("HTTP/1.1 200 OK", "here")}});
  QList<std::pair<QString, QString>> variables{
      {QStringLiteral("HOME"), home.path()},
      {QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config"))},
      {QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME")},
      {QStringLiteral("DESKTOP_SESSION"), QStringLiteral("gnome")}};
  for (const auto& [name, value] : c.variables) {
    variables.append({name, fill(value)});
  }
  const ProgramRun run =
      RunProgram(QStringLiteral("dbus-run-session"),
                 {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                  QStringLiteral(MARQUELO_GET_PATH), server.Url(QStringLiteral("/desk"))},
                 variables);
  ASSERT_EQ(run.exitCode, 0) << run.err.data();
  EXPECT_EQ(run.out, QByteArray("here"));
  EXPECT_EQ(server.Header(0, "Via").isEmpty(), !c.throughSquid);
  qsizetype from = 0;
  for (const QString& line : c.said) {
    const qsizetype at = run.err.indexOf(("* " + fill(line) + u'\n').toUtf8(), from);
    EXPECT_GE(at, 0) << "missing in order: " << fill(line).toStdString() << "\n" << run.err.data();
    from = std::max(from, at);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarqueloGetDesktopProxy,
    testing::Values(
        DesktopCase{"ManualProxy",
                    {"org.gnome.system.proxy mode manual",
                     "org.gnome.system.proxy.http host 127.0.0.1",
                     "org.gnome.system.proxy.http port SQUIDPORT"},
                    nullptr,
                    {},
                    true,
                    {"Route: proxy SQUID, from desktop settings."}},
        // The first proxy the file names refuses; the second one serves.
        DesktopCase{
            "AutoConfigPastADeadProxy",
            {"org.gnome.system.proxy mode auto", "org.gnome.system.proxy autoconfig-url PAC"},
            "function FindProxyForURL(url, host) { return \"PROXY DEAD; PROXY SQUID\"; }",
            {},
            true,
            {"Route: proxy DEAD, from proxy auto-config PAC.",
             "proxy DEAD failed: Socket Error # 10061 Connection refused. Trying proxy "
             "SQUID.",
             "Route: proxy SQUID, from proxy auto-config PAC."}},
        DesktopCase{"TheEnvironmentFirst",
                    {"org.gnome.system.proxy mode manual",
                     "org.gnome.system.proxy.http host 127.0.0.1",
                     "org.gnome.system.proxy.http port DEADPORT"},
                    nullptr,
                    {{"http_proxy", "http://SQUID"}},
                    true,
                    {"Route: proxy SQUID, from environment http_proxy."}},
        DesktopCase{"IgnoredHostsGoDirect",
                    {"org.gnome.system.proxy mode manual",
                     "org.gnome.system.proxy.http host 127.0.0.1",
                     "org.gnome.system.proxy.http port SQUIDPORT",
                     "org.gnome.system.proxy ignore-hosts \"['127.0.0.0/8']\""},
                    nullptr,
                    {},
                    false,
                    {"Route: direct, from desktop settings."}}),
    testsupport::RowName());

struct UnreadableCase : testsupport::NamedRow {
  QStringList arguments;
  QList<std::pair<QString, QString>> variables;
  QString source;
  QString (*reason)();
};

class MarqueloGetUnreadableProxy : public testing::TestWithParam<UnreadableCase> {};

TEST_P(MarqueloGetUnreadableProxy, FailsNamingWhereTheAddressCameFromAndConnectsNowhere) {
  ScriptedHTTPServer server({Reply{Response("HTTP/1.1 200 OK", "never")}});
  const UnreadableCase& c = GetParam();
  const ProgramRun run = MarqueloGet(c.arguments + QStringList{server.Url()}, c.variables);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(QString::fromUtf8(run.err), QStringLiteral("EIdProxyAddressInvalid: ") +
                                            RSProxyAddressInvalid().arg(c.source, c.reason()) +
                                            u'\n');
  EXPECT_FALSE(run.err.contains("secret"));
  EXPECT_EQ(server.Connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MarqueloGetUnreadableProxy,
                         testing::Values(UnreadableCase{"OtherScheme",
                                                        {},
                                                        {{"http_proxy",
                                                          "socks5://ann:secret@127.0.0.1:1080"}},
                                                        "http_proxy",
                                                        RSProxyAddressNotHttp},
                                         UnreadableCase{"AllProxyBadPort",
                                                        {},
                                                        {{"ALL_PROXY", "http://127.0.0.1:0"}},
                                                        "ALL_PROXY",
                                                        RSProxyAddressBadPort},
                                         UnreadableCase{"OptionWithPath",
                                                        {"--proxy", "http://127.0.0.1:3128/proxy"},
                                                        {},
                                                        "--proxy",
                                                        RSProxyAddressHasPath}),
                         testsupport::RowName());

// What squid would hide: the request as it reaches the proxy. HTTP/1.0 asks the proxy to keep
// the connection, and the challenge is answered on the same connection.
TEST(MarqueloGetScriptedProxy, SendsTheFullAddressAndAnswersTheChallenge) {
  ScriptedHTTPServer proxy(
      {Reply{Response("HTTP/1.0 407 Proxy Authentication Required", "who?",
                      "Proxy-Authenticate: Basic realm=\"p\"\r\nProxy-Connection: keep-alive\r\n")},
       Reply{Response("HTTP/1.0 200 OK", "through", "Proxy-Connection: keep-alive\r\n")}});
  const ProgramRun run =
      MarqueloGet({"--http1.0", "http://photos.test:8080/p?x=1"},
                  {{QStringLiteral("http_proxy"),
                    QStringLiteral("http://ann:pw@127.0.0.1:%1").arg(proxy.Port())}});
  ASSERT_EQ(run.exitCode, 0) << run.err.data();
  EXPECT_EQ(run.out, QByteArray("through"));
  EXPECT_EQ(proxy.Connections(), 1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(proxy.RequestLine(i), QByteArray("GET http://photos.test:8080/p?x=1 HTTP/1.0"));
    EXPECT_EQ(proxy.Header(i, "Proxy-Connection"), QByteArray("keep-alive"));
    EXPECT_EQ(proxy.Header(i, "Host"), QByteArray("photos.test:8080"));
    EXPECT_TRUE(proxy.Header(i, "Connection").isEmpty());
    EXPECT_TRUE(proxy.Header(i, "Authorization").isEmpty());
  }
  EXPECT_TRUE(proxy.Header(0, "Proxy-Authorization").isEmpty());
  EXPECT_EQ(proxy.Header(1, "Proxy-Authorization"), QByteArray("Basic YW5uOnB3"));
}

} // namespace
