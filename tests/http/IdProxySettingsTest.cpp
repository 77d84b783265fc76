#include "http/IdProxySettings.h"
#include "http/IdHTTPHeaderInfo.h"
#include "http/IdResourceStringsProtocols.h"
#include "tests/support/NamedRow.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

// --- Reading one address ------------------------------------------------------------------------

struct AddressCase {
  const char* text;
  const char* host;
  uint16_t port;
  const char* username;
  const char* password;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
  *os << c.text;
}

class ProxyAddressRead : public testing::TestWithParam<AddressCase> {};

TEST_P(ProxyAddressRead, GivesHostPortAndCredentials) {
  const AddressCase& c = GetParam();
  const TIdProxyAddress address =
      TIdProxyAddress::Parse(QString::fromUtf8(c.text), QStringLiteral("http_proxy"));
  EXPECT_EQ(address.host, QString::fromUtf8(c.host));
  EXPECT_EQ(address.port, c.port);
  EXPECT_EQ(address.username, QString::fromUtf8(c.username));
  EXPECT_EQ(address.password, QString::fromUtf8(c.password));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ProxyAddressRead,
    testing::Values(
        AddressCase{"http://proxy.test:3128", "proxy.test", 3128, "", ""},
        AddressCase{"http://proxy.test", "proxy.test", 1080, "", ""},
        AddressCase{"HTTP://Proxy.Test:8080/", "Proxy.Test", 8080, "", ""},
        AddressCase{"proxy.test:3128", "proxy.test", 3128, "", ""},
        AddressCase{"  http://127.0.0.1:65535 ", "127.0.0.1", 65535, "", ""},
        AddressCase{"http://[::1]:3128", "::1", 3128, "", ""},
        AddressCase{"http://[::1]", "::1", 1080, "", ""},
        AddressCase{"http://ann:secret@proxy.test:3128", "proxy.test", 3128, "ann", "secret"},
        AddressCase{"http://ann@proxy.test", "proxy.test", 1080, "ann", ""},
        // Encoded ":" and "@" belong to the credentials; a bare "@" in the
        // password too, since the host starts after the last one.
        AddressCase{"http://a%3Ab:p%40ss%C3%A9@proxy.test:1", "proxy.test", 1, "a:b", "p@ssé"},
        AddressCase{"http://ann:p@ss@proxy.test", "proxy.test", 1080, "ann", "p@ss"}));

struct RefusalCase {
  const char* text;
  QString (*reason)();
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class ProxyAddressRefused : public testing::TestWithParam<RefusalCase> {};

TEST_P(ProxyAddressRefused, NamesTheSourceAndTheReasonButNotThePassword) {
  const RefusalCase& c = GetParam();
  try {
    TIdProxyAddress::Parse(QString::fromUtf8(c.text), QStringLiteral("https_proxy"));
    ADD_FAILURE() << "read without complaint";
  } catch (const EIdProxyAddressInvalid& e) {
    EXPECT_EQ(e.Message(), RSProxyAddressInvalid().arg(QStringLiteral("https_proxy"), c.reason()));
    EXPECT_FALSE(e.Message().contains(u"secret"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ProxyAddressRefused,
    testing::Values(RefusalCase{"socks5://ann:secret@proxy.test:1080", RSProxyAddressNotHttp},
                    RefusalCase{"https://proxy.test:3128", RSProxyAddressNotHttp},
                    RefusalCase{"http://proxy.test:0", RSProxyAddressBadPort},
                    RefusalCase{"http://proxy.test:65536", RSProxyAddressBadPort},
                    RefusalCase{"http://proxy.test:", RSProxyAddressBadPort},
                    RefusalCase{"http://proxy.test:+80", RSProxyAddressBadPort},
                    RefusalCase{"http://ann:secret@proxy.test:31x8", RSProxyAddressBadPort},
                    RefusalCase{"http://", RSProxyAddressNoHost},
                    RefusalCase{"http://ann:secret@:3128", RSProxyAddressNoHost},
                    RefusalCase{"http://::1:3128", RSProxyAddressBadHost},
                    RefusalCase{"http://[proxy.test]:3128", RSProxyAddressBadHost},
                    RefusalCase{"http://[::1:3128", RSProxyAddressBadHost},
                    RefusalCase{"http://[::1]3128", RSProxyAddressBadHost},
                    RefusalCase{"http://pro\"xy.test", RSProxyAddressBadHost},
                    RefusalCase{"http://proxy.test:3128/path", RSProxyAddressHasPath},
                    RefusalCase{"http://proxy test:3128", RSProxyAddressBadCharacter},
                    RefusalCase{"http://proxy.test\r\nX: y", RSProxyAddressBadCharacter}));

// --- The no-proxy list --------------------------------------------------------------------------

struct NoProxyCase {
  const char* list;
  const char* host;
  bool direct;
};

void PrintTo(const NoProxyCase& c, std::ostream* os) {
  *os << '"' << c.list << "\" / " << c.host;
}

class NoProxyMatch : public testing::TestWithParam<NoProxyCase> {};

TEST_P(NoProxyMatch, DecidesDirectOrProxy) {
  const NoProxyCase& c = GetParam();
  EXPECT_EQ(TIdNoProxyList(QString::fromUtf8(c.list)).Matches(QString::fromUtf8(c.host)), c.direct);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, NoProxyMatch,
    testing::Values(NoProxyCase{"", "example.org", false}, NoProxyCase{"*", "example.org", true},
                    NoProxyCase{"*", "::1", true}, NoProxyCase{"example.org", "example.org", true},
                    NoProxyCase{"example.org", "www.example.org", true},
                    NoProxyCase{".example.org", "example.org", true},
                    NoProxyCase{".example.org", "a.b.example.org", true},
                    NoProxyCase{"Example.ORG", "WWW.example.org", true},
                    NoProxyCase{"example.org", "www.example.org.", true},
                    NoProxyCase{"example.org", "badexample.org", false},
                    NoProxyCase{"www.example.org", "example.org", false},
                    NoProxyCase{"example.org", "example.org.test", false},
                    NoProxyCase{" a.test , , example.org ", "example.org", true},
                    NoProxyCase{"a.test,*.b.test", "x.b.test", false},
                    NoProxyCase{"127.0.0.1", "127.0.0.1", true},
                    NoProxyCase{"127.0.0.1", "127.0.0.2", false},
                    // An address matches the same address, never the addresses "under" it.
                    NoProxyCase{"0.0.1", "10.0.0.1", false},
                    NoProxyCase{"127.0.0.1", "127.1", true},
                    NoProxyCase{"localhost", "127.0.0.1", false}, NoProxyCase{"[::1]", "::1", true},
                    NoProxyCase{"::1", "::1", true}, NoProxyCase{"0:0:0:0:0:0:0:1", "::1", true},
                    NoProxyCase{"::1", "::2", false}, NoProxyCase{"*.test", "a.test", false},
                    NoProxyCase{"example.org", "", false}));

// --- The environment ----------------------------------------------------------------------------

struct EnvironmentCase : testsupport::NamedRow {
  QList<std::pair<const char*, const char*>> variables;
  const char* address;
  const char* proxyHost; // empty: direct
};

class ProxyFromEnvironment : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(ProxyFromEnvironment, ChoosesByScheme) {
  const EnvironmentCase& c = GetParam();
  QProcessEnvironment environment;
  for (const auto& [name, value] : c.variables) {
    environment.insert(QString::fromLatin1(name), QString::fromUtf8(value));
  }
  const auto proxy =
      TIdProxySettings::FromEnvironment(environment).ProxyFor(TIdURI(QString::fromUtf8(c.address)));
  EXPECT_EQ(proxy ? proxy->host : QString(), QString::fromUtf8(c.proxyHost));
}

INSTANTIATE_TEST_SUITE_P(
    Variables, ProxyFromEnvironment,
    testing::Values(
        EnvironmentCase{"HttpOwn", {{"http_proxy", "h.test"}}, "http://a.test/", "h.test"},
        EnvironmentCase{"HttpUpperCaseIgnored", {{"HTTP_PROXY", "h.test"}}, "http://a.test/", ""},
        EnvironmentCase{"HttpsOwn", {{"https_proxy", "s.test"}}, "https://a.test/", "s.test"},
        EnvironmentCase{"HttpsUpperCase", {{"HTTPS_PROXY", "S.test"}}, "https://a.test/", "S.test"},
        EnvironmentCase{"HttpsLowerFirst",
                        {{"https_proxy", "s.test"}, {"HTTPS_PROXY", "S.test"}},
                        "https://a.test/",
                        "s.test"},
        EnvironmentCase{"HttpProxyNotForHttps", {{"http_proxy", "h.test"}}, "https://a.test/", ""},
        EnvironmentCase{"AllWhenOwnUnset",
                        {{"http_proxy", "h.test"}, {"all_proxy", "all.test"}},
                        "https://a.test/",
                        "all.test"},
        EnvironmentCase{"OwnBeforeAll",
                        {{"http_proxy", "h.test"}, {"all_proxy", "all.test"}},
                        "http://a.test/",
                        "h.test"},
        EnvironmentCase{"AllUpperCase", {{"ALL_PROXY", "all.test"}}, "http://a.test/", "all.test"},
        EnvironmentCase{"EmptyIsUnset",
                        {{"http_proxy", ""}, {"all_proxy", "all.test"}},
                        "http://a.test/",
                        "all.test"},
        EnvironmentCase{"OtherSchemeDirect", {{"all_proxy", "all.test"}}, "ftp://a.test/", ""},
        EnvironmentCase{"NoProxy",
                        {{"http_proxy", "h.test"}, {"no_proxy", "a.test"}},
                        "http://www.a.test/",
                        ""},
        EnvironmentCase{"NoProxyUpperCase",
                        {{"http_proxy", "h.test"}, {"NO_PROXY", "a.test"}},
                        "http://a.test/",
                        ""},
        EnvironmentCase{"NoProxyLowerFirst",
                        {{"http_proxy", "h.test"}, {"no_proxy", "b.test"}, {"NO_PROXY", "a.test"}},
                        "http://a.test/",
                        "h.test"},
        // A host reached directly needs no proxy, so its unreadable address does not matter.
        EnvironmentCase{"NoProxyBeforeUnreadable",
                        {{"http_proxy", "socks5://h.test"}, {"no_proxy", "a.test"}},
                        "http://a.test/",
                        ""},
        EnvironmentCase{"IPv6Host",
                        {{"http_proxy", "h.test"}, {"no_proxy", "[::1]"}},
                        "http://[::1]:8080/",
                        ""}));

TEST(ProxyFromEnvironmentFailure, RaisesOnlyWhenAnUnreadableAddressWouldBeUsed) {
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("http_proxy"), QStringLiteral("http://proxy.test:99999"));
  environment.insert(QStringLiteral("https_proxy"), QStringLiteral("http://s.test:3128"));
  const TIdProxySettings settings = TIdProxySettings::FromEnvironment(environment);
  EXPECT_EQ(settings.ProxyFor(TIdURI(u"https://a.test/"))->host, QStringLiteral("s.test"));
  try {
    settings.ProxyFor(TIdURI(u"http://a.test/"));
    ADD_FAILURE() << "an unreadable http_proxy was passed over";
  } catch (const EIdProxyAddressInvalid& e) {
    EXPECT_EQ(e.Message(),
              RSProxyAddressInvalid().arg(QStringLiteral("http_proxy"), RSProxyAddressBadPort()));
  }
}

TEST(ProxySettingsOverride, ReplacesTheEnvironmentAndTurnsTheProxyOff) {
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("http_proxy"), QStringLiteral("bad://"));
  environment.insert(QStringLiteral("no_proxy"), QStringLiteral("*"));
  TIdProxySettings settings = TIdProxySettings::FromEnvironment(environment);
  settings.SetProxyForAll(u"http://p.test:3128", QStringLiteral("--proxy"));
  settings.SetNoProxy(u"direct.test");
  EXPECT_EQ(settings.ProxyFor(TIdURI(u"https://a.test/"))->port, 3128);
  EXPECT_EQ(settings.ProxyFor(TIdURI(u"http://a.test/"))->host, QStringLiteral("p.test"));
  EXPECT_FALSE(settings.ProxyFor(TIdURI(u"http://direct.test/")));
  settings.SetProxyForAll(u"", QStringLiteral("--proxy"));
  EXPECT_FALSE(settings.ProxyFor(TIdURI(u"http://a.test/")));
}

// --- The fallback (the desktop's settings) ----------------------------------------------------

struct FallbackCase : testsupport::NamedRow {
  QList<std::pair<const char*, const char*>> variables;
  std::optional<const char*> proxyOption; // as --proxy gives it
  const char* address;
  const char* routes; // each route's text and source, "; "-separated
};

class ProxyFallback : public testing::TestWithParam<FallbackCase> {};

TEST_P(ProxyFallback, IsAskedOnlyWhereNothingElseHasASay) {
  const FallbackCase& c = GetParam();
  QProcessEnvironment environment;
  for (const auto& [name, value] : c.variables) {
    environment.insert(QString::fromLatin1(name), QString::fromUtf8(value));
  }
  TIdProxySettings settings = TIdProxySettings::FromEnvironment(environment);
  if (c.proxyOption) {
    settings.SetProxyForAll(QString::fromUtf8(*c.proxyOption), QStringLiteral("--proxy"));
  }
  settings.SetFallback([](const TIdURI& address, const TIdProxyQueryLimits&) {
    return TIdProxyRoutes{
        {TIdProxyRoute{TIdProxyAddress{QStringLiteral("d.test"), 8080, {}, {}}, address.HostPart()},
         TIdProxyRoute{std::nullopt, QStringLiteral("desktop")}},
        {}};
  });
  QStringList texts;
  for (const TIdProxyRoute& route :
       settings.RoutesFor(TIdURI(QString::fromUtf8(c.address)), {}).routes) {
    texts << route.Text() + QStringLiteral(" from ") + route.source;
  }
  EXPECT_EQ(texts.join(QStringLiteral("; ")).toStdString(), c.routes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProxyFallback,
    testing::Values(
        FallbackCase{"NothingSet",
                     {},
                     std::nullopt,
                     "http://a.test/",
                     "proxy d.test:8080 from a.test; direct from desktop"},
        FallbackCase{"VariableForTheScheme",
                     {{"http_proxy", "h.test"}},
                     std::nullopt,
                     "http://a.test/",
                     "proxy h.test:1080 from environment http_proxy"},
        FallbackCase{"VariableForTheOtherSchemeOnly",
                     {{"http_proxy", "h.test"}},
                     std::nullopt,
                     "https://a.test/",
                     "proxy d.test:8080 from a.test; direct from desktop"},
        // The variables' own list of hosts reached directly holds as it always has.
        FallbackCase{"NoProxyOfTheVariables",
                     {{"http_proxy", "h.test"}, {"no_proxy", "a.test"}},
                     std::nullopt,
                     "http://a.test/",
                     "direct from "},
        // A host listed as reached directly is so whatever the desktop says, also when the
        // list comes alone.
        FallbackCase{"NoProxyBeforeTheFallback",
                     {{"no_proxy", "a.test"}},
                     std::nullopt,
                     "http://www.a.test/",
                     "direct from "},
        FallbackCase{
            "ProxyOption", {}, "p.test:3128", "http://a.test/", "proxy p.test:3128 from --proxy"},
        FallbackCase{"ProxyOptionTurnedOff",
                     {{"http_proxy", "h.test"}},
                     "",
                     "http://a.test/",
                     "direct from "},
        FallbackCase{"IPv6ProxyInBrackets",
                     {{"all_proxy", "[::1]:3128"}},
                     std::nullopt,
                     "https://a.test/",
                     "proxy [::1]:3128 from environment all_proxy"}),
    testsupport::RowName());

// Credentials belong to the proxy they came with: a request that changes proxy or goes direct
// carries none of them, and the scheme object that learnt them is gone.
TEST(ProxySettingsApply, CarriesCredentialsOnlyToTheirProxy) {
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("http_proxy"), QStringLiteral("http://ann:one@p.test:3128"));
  environment.insert(QStringLiteral("https_proxy"), QStringLiteral("http://bob:two@p.test:3128"));
  environment.insert(QStringLiteral("no_proxy"), QStringLiteral("direct.test"));
  const TIdProxySettings settings = TIdProxySettings::FromEnvironment(environment);
  TIdProxyConnectionInfo params;

  settings.ApplyTo(TIdURI(u"http://a.test/"), params);
  EXPECT_EQ(params.ProxyServer(), QStringLiteral("p.test"));
  EXPECT_EQ(params.ProxyPort(), 3128);
  EXPECT_EQ(params.ProxyUsername(), QStringLiteral("ann"));
  params.SetBasicAuthentication(true);
  TIdHeaderList lines;
  params.ComposeHeaderLines(lines);
  ASSERT_NE(params.Authentication(), nullptr);

  settings.ApplyTo(TIdURI(u"http://b.test/"), params);
  EXPECT_NE(params.Authentication(), nullptr) << "same proxy, same credentials: kept";

  settings.ApplyTo(TIdURI(u"https://a.test/"), params);
  EXPECT_EQ(params.ProxyUsername(), QStringLiteral("bob"));
  EXPECT_EQ(params.ProxyPassword(), QStringLiteral("two"));
  EXPECT_EQ(params.Authentication(), nullptr);

  settings.ApplyTo(TIdURI(u"http://direct.test/"), params);
  EXPECT_TRUE(params.ProxyServer().isEmpty());
  EXPECT_EQ(params.ProxyPort(), 0);
  EXPECT_TRUE(params.ProxyUsername().isEmpty());
  EXPECT_TRUE(params.ProxyPassword().isEmpty());
}

} // namespace
