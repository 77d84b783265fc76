#include "http/IdHTTPHeaderInfo.h"

#include "app/PageClient.h"
#include "tests/support/QtPrinters.h"

#include <cstdint>
#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr double kOneSecond = 1.0 / 86400.0;

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return EncodeDateTime(y, mo, d, h, mi, s).value();
}

// The request the program sends for an address on port 8080, after the exchange has filled
// in what depends on the address.
void SetUpProgramRequest(TIdRequestHeaderInfo& request) {
  ConfigurePageRequest(request);
  request.SetContentLength(-1);
  request.SetHost(QStringLiteral("www.example.invalid:8080"));
  request.SetAcceptEncoding(QStringLiteral("identity"));
}

// --- Composing a request --------------------------------------------------------------------

TEST(RequestHeaders, ProgramRequestWritesExactlyItsSevenLines) {
  TIdRequestHeaderInfo request;
  SetUpProgramRequest(request);
  request.ComposeHeaderLines();
  EXPECT_EQ(
      request.HeaderLines().Lines(),
      QStringList({"Content-Type: application/x-www-form-urlencoded", "Cache-control: no-cache",
                   "Pragma: no-cache", "Host: www.example.invalid:8080", "Accept: */*",
                   "Accept-Encoding: identity",
                   "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)"}));
  EXPECT_EQ(request.Authentication(), nullptr);

  // Composing again rebuilds the same lines rather than adding to them.
  request.ComposeHeaderLines();
  EXPECT_EQ(request.HeaderLines().Count(), 7);
}

TEST(RequestHeaders, EveryFieldInItsPlace) {
  TIdRequestHeaderInfo request;
  request.SetConnection(QStringLiteral("keep-alive"));
  request.SetContentVersion(QStringLiteral("1"));
  request.SetContentDisposition(QStringLiteral("inline"));
  request.SetContentEncoding(QStringLiteral("gzip"));
  request.SetContentLanguage(QStringLiteral("en"));
  request.SetContentType(QStringLiteral("text/plain"));
  request.SetContentLength(0);
  request.SetCacheControl(QStringLiteral("max-age=0"));
  request.SetDate(At(1994, 11, 6, 8, 49, 37));
  request.SetETag(QStringLiteral("\"x\""));
  request.SetExpires(At(1994, 11, 7));
  request.SetPragma(QStringLiteral("no-cache"));
  request.SetProxyConnection(QStringLiteral("keep-alive"));
  request.SetHost(QStringLiteral("h"));
  request.SetAccept(QStringLiteral("text/html, */*"));
  request.SetAcceptCharSet(QStringLiteral("utf-8"));
  request.SetAcceptEncoding(QStringLiteral("identity"));
  request.SetAcceptLanguage(QStringLiteral("de"));
  request.SetFrom(QStringLiteral("me@example.invalid"));
  request.SetReferer(QStringLiteral("http://r/"));
  request.SetUserAgent(QStringLiteral("ua"));
  request.SetRange(QStringLiteral("0-499"));
  request.SetLastModified(At(1994, 11, 5));
  request.SetUsername(QStringLiteral("Aladdin"));
  request.SetPassword(QStringLiteral("open sesame"));
  request.SetBasicAuthentication(true);
  request.ComposeHeaderLines();
  EXPECT_EQ(request.HeaderLines().Lines(),
            QStringList({"Connection: keep-alive",
                         "Content-Version: 1",
                         "Content-Disposition: inline",
                         "Content-Encoding: gzip",
                         "Content-Language: en",
                         "Content-Type: text/plain",
                         "Content-Length: 0",
                         "Cache-control: max-age=0",
                         "Date: Sun, 06 Nov 1994 08:49:37 GMT",
                         "ETag: \"x\"",
                         "Expires: Mon, 07 Nov 1994 00:00:00 GMT",
                         "Pragma: no-cache",
                         "Proxy-Connection: keep-alive",
                         "Host: h",
                         "Accept: text/html, */*",
                         "Accept-Charset: utf-8",
                         "Accept-Encoding: identity",
                         "Accept-Language: de",
                         "From: me@example.invalid",
                         "Referer: http://r/",
                         "User-Agent: ua",
                         "Range: bytes=0-499",
                         "If-Modified-Since: Sat, 05 Nov 1994 00:00:00 GMT",
                         "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}));
}

TEST(RequestHeaders, CustomLinesGoBetweenEntityAndRequestLines) {
  TIdRequestHeaderInfo request;
  SetUpProgramRequest(request);
  TIdHeaderList custom;
  custom.Add(QStringLiteral("X-Trace: 1"));
  custom.Add(QStringLiteral("Content-Type: text/custom")); // an entity name: stands twice
  custom.Add(QStringLiteral("host: custom.invalid"));      // a request name: replaced in place
  custom.Add(QStringLiteral("Accept: text/custom"));
  request.SetCustomHeaders(custom);
  request.ComposeHeaderLines();
  EXPECT_EQ(
      request.HeaderLines().Lines(),
      QStringList({"Content-Type: application/x-www-form-urlencoded", "Cache-control: no-cache",
                   "Pragma: no-cache", "X-Trace: 1", "Content-Type: text/custom",
                   "Host: www.example.invalid:8080", "Accept: */*", "Accept-Encoding: identity",
                   "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)"}));
  // The record keeps its own copy of the custom lines.
  custom.Clear();
  EXPECT_EQ(request.CustomHeaders().Count(), 4);
}

TEST(RequestHeaders, EmptyRequestFieldLeavesACustomLineOfThatName) {
  TIdRequestHeaderInfo request;
  request.SetUserAgent(QString());
  request.CustomHeaders().Add(QStringLiteral("User-Agent: custom"));
  request.ComposeHeaderLines();
  EXPECT_EQ(request.HeaderLines().Lines(),
            QStringList({"User-Agent: custom", "Accept: text/html, */*"}));
}

TEST(RequestHeaders, LongLinesGoOutWhole) {
  QStringList pairs;
  for (int i = 0; i < 150; ++i) {
    pairs << QStringLiteral("cookie%1=some-longer-value-%1").arg(i);
  }
  const QString cookies = pairs.join(QStringLiteral("; "));
  ASSERT_GT(cookies.size(), 2048);

  TIdRequestHeaderInfo request;
  request.SetUserAgent(QStringLiteral("u ") + cookies);
  request.ComposeHeaderLines();
  request.HeaderLines().WriteHeader(QStringLiteral("Cookie"), cookies);
  const QStringList& lines = request.HeaderLines().Lines();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[1], QStringLiteral("User-Agent: u ") + cookies);
  EXPECT_EQ(lines[2], QStringLiteral("Cookie: ") + cookies);

  // A response record's list still folds at 1024.
  TIdResponseHeaderInfo response;
  response.HeaderLines().WriteHeader(QStringLiteral("Cookie"), cookies);
  EXPECT_GT(response.HeaderLines().Count(), 2);
  EXPECT_EQ(response.HeaderLines().FoldWidth(), 1024);
  EXPECT_EQ(response.HeaderLines().ReadHeader(u"Cookie"), cookies);
}

// --- Authorization --------------------------------------------------------------------------

struct BasicCase {
  QString username;
  QString password;
  QString value;
};

TEST(RequestHeaders, BasicCredentialsMakeAKeptSchemeObject) {
  const BasicCase cases[] = {
      {"Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {"", "", "Basic Og=="},
      // Each UTF-16 unit is cut to its low byte: U+00FC stays FC, U+20AC becomes AC.
      {QString::fromUtf16(u"J\u00fcrgen"), QString::fromUtf16(u"\u20ac1"), "Basic SvxyZ2VuOqwx"}};
  for (const BasicCase& c : cases) {
    TIdRequestHeaderInfo request;
    request.SetUsername(c.username);
    request.SetPassword(c.password);
    request.SetBasicAuthentication(true);
    request.ComposeHeaderLines();
    EXPECT_EQ(request.HeaderLines().ReadHeader(u"Authorization"), c.value);
    ASSERT_NE(request.Authentication(), nullptr);
    EXPECT_EQ(request.Authentication()->StepCount(), 1);
    EXPECT_EQ(request.Authentication()->StepIndex(), 0);
  }
}

TEST(RequestHeaders, AttachedSchemeIsReusedAndAskedEachTime) {
  TIdRequestHeaderInfo request;
  request.SetUsername(QStringLiteral("first"));
  request.SetBasicAuthentication(true);
  request.ComposeHeaderLines();
  TIdAuthentication* const scheme = request.Authentication();
  ASSERT_NE(scheme, nullptr);

  // The kept object answers from its own parameters, not from the record's fields.
  request.SetUsername(QStringLiteral("second"));
  scheme->SetPassword(QStringLiteral("pw"));
  request.ComposeHeaderLines();
  EXPECT_EQ(request.Authentication(), scheme);
  EXPECT_EQ(request.HeaderLines().ReadHeader(u"Authorization"), u"Basic Zmlyc3Q6cHc=");

  request.SetAuthentication(nullptr);
  request.SetBasicAuthentication(false);
  request.ComposeHeaderLines();
  EXPECT_EQ(request.HeaderLines().FindHeader(u"Authorization"), -1);
}

TEST(RequestHeaders, EmptySchemeValueWritesNoLineAndBlocksBasic) {
  TIdRequestHeaderInfo request;
  // The NTLM scheme never has anything to send.
  request.SetAuthentication(std::make_unique<TIdNTLMAuthentication>());
  request.SetBasicAuthentication(true);
  request.ComposeHeaderLines();
  EXPECT_EQ(request.HeaderLines().FindHeader(u"Authorization"), -1);
  EXPECT_NE(dynamic_cast<TIdNTLMAuthentication*>(request.Authentication()), nullptr);
}

TEST(Authentication, CredentialsAreSchemeParameters) {
  TIdBasicAuthentication scheme;
  scheme.SetUsername(QStringLiteral("user"));
  // Long enough to fold at 78 columns, with commas and a run of blanks that folding would alter.
  const QString password = QStringLiteral("a,b,c  d ") + QString(80, u'x') + QStringLiteral(",e");
  scheme.SetPassword(password);
  EXPECT_EQ(scheme.SchemeParams().Lines(),
            QStringList({"Username: user", QStringLiteral("Password: ") + password}));
  EXPECT_EQ(scheme.Password(), password);
  scheme.SetUsername(QString());
  EXPECT_EQ(scheme.SchemeParams().FindHeader(u"Username"), -1);
  EXPECT_EQ(scheme.Username(), u"");
}

// --- Resetting ------------------------------------------------------------------------------

TEST(RequestHeaders, ResetLeavesTheFieldsThatSurviveRequests) {
  TIdRequestHeaderInfo request;
  const auto text = QStringLiteral("v");
  request.SetAccept(text);
  request.SetAcceptCharSet(text);
  request.SetUserAgent(text);
  request.SetBasicAuthentication(true);
  request.SetRange(text);
  request.SetContentType(text);
  request.SetContentLength(5);
  request.SetDate(1);
  request.SetLastModified(1);
  request.SetExpires(1);
  request.SetContentRangeEnd(9);
  request.SetCacheControl(text);
  request.SetPragma(text);
  request.CustomHeaders().Add(QStringLiteral("X: 1"));
  request.SetAcceptEncoding(text);
  request.SetAcceptLanguage(text);
  request.SetHost(text);
  request.SetFrom(text);
  request.SetReferer(text);
  request.SetUsername(text);
  request.SetPassword(text);
  request.SetProxyConnection(text);
  request.SetAuthentication(std::make_unique<TIdBasicAuthentication>());
  request.ComposeHeaderLines();

  request.ResetFields();
  EXPECT_EQ(request.Accept(), u"text/html, */*");
  EXPECT_EQ(request.AcceptCharSet(), u"");
  EXPECT_EQ(request.UserAgent(), u"Mozilla/3.0 (compatible; Marquelo Library)");
  EXPECT_FALSE(request.BasicAuthentication());
  EXPECT_EQ(request.Range(), u"");
  EXPECT_EQ(request.ContentType(), u"");
  EXPECT_EQ(request.ContentLength(), -1);
  EXPECT_FALSE(request.ContentLengthKnown());
  EXPECT_EQ(request.Date(), 0.0);
  EXPECT_EQ(request.LastModified(), 0.0);
  EXPECT_EQ(request.Expires(), 0.0);
  EXPECT_EQ(request.ContentRangeEnd(), 0);
  EXPECT_EQ(request.CacheControl(), u"");
  EXPECT_TRUE(request.HeaderLines().IsEmpty());

  for (const QString* kept :
       {&request.Pragma(), &request.AcceptEncoding(), &request.AcceptLanguage(), &request.Host(),
        &request.From(), &request.Referer(), &request.Username(), &request.Password(),
        &request.ProxyConnection()}) {
    EXPECT_EQ(*kept, text);
  }
  EXPECT_EQ(request.CustomHeaders().Count(), 1);
  EXPECT_NE(request.Authentication(), nullptr);
}

TEST(ResponseHeaders, StartsAndResetsAsTextHtmlWithoutLength) {
  TIdResponseHeaderInfo response;
  EXPECT_EQ(response.ContentType(), u"text/html");
  EXPECT_EQ(response.ContentLength(), -1);
  EXPECT_FALSE(response.ContentLengthKnown());

  response.HeaderLines().SetText(u"Content-Type: image/png\r\nLocation: /x\r\n"
                                 u"Proxy-Connection: close\r\nWWW-Authenticate: Basic\r\n");
  response.ParseHeaderLines();
  EXPECT_EQ(response.ContentType(), u"image/png");
  response.ResetFields();
  EXPECT_EQ(response.ContentType(), u"text/html");
  EXPECT_EQ(response.Location(), u"");
  EXPECT_TRUE(response.WWWAuthenticate().IsEmpty());
  EXPECT_TRUE(response.HeaderLines().IsEmpty());
  EXPECT_EQ(response.ProxyConnection(), u"close");
}

// --- Parsing a response ---------------------------------------------------------------------

TIdResponseHeaderInfo& Parsed(TIdResponseHeaderInfo& response, QStringView block) {
  response.HeaderLines().SetText(block);
  response.ParseHeaderLines();
  return response;
}

struct LengthCase {
  const char* block;
  int64_t length;
};

TEST(ResponseHeaders, ContentLengthIsASigned64BitNumber) {
  const LengthCase cases[] = {{"Content-Length: 1234", 1234},
                              {"content-length:  0 ", 0},
                              {"Content-Length: 2147483648", 2147483648LL},
                              {"Content-Length: 9223372036854775807", INT64_MAX},
                              {"Content-Length: 9223372036854775808", -1},
                              {"Content-Length: 18446744073709551616", -1},
                              {"Content-Length: 1 000", -1},
                              {"Content-Length: 12abc", -1},
                              {"Content-Length: -5", -5},
                              {"Content-Length:", -1},
                              {"Server: x", -1}};
  for (const LengthCase& c : cases) {
    TIdResponseHeaderInfo response;
    Parsed(response, QString::fromLatin1(c.block));
    EXPECT_EQ(response.ContentLength(), c.length) << c.block;
    EXPECT_EQ(response.ContentLengthKnown(), c.length >= 0) << c.block;
  }
}

struct RangeCase {
  const char* value;
  int64_t start;
  int64_t end;
  int64_t whole;
};

TEST(ResponseHeaders, ContentRangeIsCutIntoItsThreeNumbers) {
  const RangeCase cases[] = {
      {"bytes 0-499/1234", 0, 499, 1234},
      {"bytes 0-499/*", 0, 499, 0},
      {"bytes */1234", 0, 0, 1234},
      {"bytes 500-999/1234 trailing", 500, 999, 1234},
      {"bytes  7 - 9 / 10", 7, 9, 0},
      {"bytes 5000000000-5000000099/9000000000", 5000000000LL, 5000000099LL, 9000000000LL},
      {"0-499/1234", 0, 0, 0},
      {"garbage", 0, 0, 0}};
  for (const RangeCase& c : cases) {
    TIdResponseHeaderInfo response;
    response.SetContentRangeStart(1);
    Parsed(response, QStringLiteral("Content-Range: ") + QString::fromLatin1(c.value));
    EXPECT_EQ(response.ContentRangeStart(), c.start) << c.value;
    EXPECT_EQ(response.ContentRangeEnd(), c.end) << c.value;
    EXPECT_EQ(response.ContentRangeInstanceLength(), c.whole) << c.value;
  }
}

TEST(ResponseHeaders, ExpiresIsSecondsFromNowOrADate) {
  const TDateTime zone = LocalZoneOffset();
  const auto expires = [](const QString& value) {
    TIdResponseHeaderInfo response;
    return Parsed(response, QStringLiteral("Expires: ") + value).Expires();
  };

  const TDateTime before = Now();
  const TDateTime zero = expires(QStringLiteral("0"));
  const TDateTime hour = expires(QStringLiteral("3600"));
  const TDateTime after = Now();
  EXPECT_GE(zero, before);
  EXPECT_LE(zero, after);
  EXPECT_GE(hour, before + 3600 * kOneSecond);
  EXPECT_LE(hour, after + 3600 * kOneSecond);

  EXPECT_EQ(expires(QStringLiteral("-1")), 0.0);
  EXPECT_EQ(expires(QStringLiteral("-2147483648")), 0.0);
  EXPECT_NEAR(expires(QStringLiteral("Sun, 06 Nov 1994 08:49:37 GMT")),
              At(1994, 11, 6, 8, 49, 37) + zone, kOneSecond / 1000);
  // Too large for 32 bits: read as a date, which fails like any other unreadable date.
  EXPECT_NEAR(expires(QStringLiteral("99999999999")), zone, kOneSecond / 1000);
  EXPECT_NEAR(expires(QStringLiteral("-99999999999")), zone, kOneSecond / 1000);
  EXPECT_NEAR(expires(QStringLiteral("1.5")), zone, kOneSecond / 1000);
  EXPECT_EQ(expires(QString()), 0.0);
}

TEST(ResponseHeaders, ReadsEveryFieldFromItsHeader) {
  TIdResponseHeaderInfo response;
  Parsed(response, u"Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                   u"Server: test/1.0\r\n"
                   u"Last-Modified: Sat, 05 Nov 1994 08:49:37 GMT\r\n"
                   u"ETag: \"abc\"\r\n"
                   u"Accept-Ranges: bytes\r\n"
                   u"Cache-Control: no-store\r\n"
                   u"Connection: close\r\n"
                   u"Content-Version: 2\r\n"
                   u"Content-Disposition: attachment\r\n"
                   u"Content-Encoding: gzip\r\n"
                   u"Content-Language: de\r\n"
                   u"Content-Type: text/html; charset=utf-8\r\n"
                   u"Content-Type: text/plain\r\n"
                   u"Location: http://other.invalid/\r\n"
                   u"Pragma: no-cache\r\n"
                   u"Proxy-Connection: keep-alive\r\n"
                   u"WWW-Authenticate: Newer realm=\"x\"\r\n"
                   u"Proxy-Authenticate: Basic realm=\"proxy\"\r\n"
                   u"WWW-Authenticate: Basic\r\n"
                   u" realm=\"y\"\r\n");
  const TDateTime zone = LocalZoneOffset();
  EXPECT_NEAR(response.Date(), At(1994, 11, 6, 8, 49, 37) + zone, kOneSecond / 1000);
  EXPECT_NEAR(response.LastModified(), At(1994, 11, 5, 8, 49, 37) + zone, kOneSecond / 1000);
  EXPECT_EQ((QStringList{response.Server(), response.ETag(), response.AcceptRanges(),
                         response.CacheControl(), response.Connection(), response.ContentVersion(),
                         response.ContentDisposition(), response.ContentEncoding(),
                         response.ContentLanguage(), response.ContentType(), response.Location(),
                         response.Pragma(), response.ProxyConnection()}),
            QStringList({"test/1.0", "\"abc\"", "bytes", "no-store", "close", "2", "attachment",
                         "gzip", "de", "text/html; charset=utf-8", "http://other.invalid/",
                         "no-cache", "keep-alive"}));
  EXPECT_EQ(response.WWWAuthenticate().Lines(),
            QStringList({"Newer realm=\"x\"", "Basic realm=\"y\""}));
  EXPECT_EQ(response.ProxyAuthenticate().Lines(), QStringList({"Basic realm=\"proxy\""}));

  // The next response starts the lists afresh and empties what it does not carry.
  Parsed(response, QStringLiteral("WWW-Authenticate: Digest"));
  EXPECT_EQ(response.WWWAuthenticate().Lines(), QStringList({"Digest"}));
  EXPECT_TRUE(response.ProxyAuthenticate().IsEmpty());
  EXPECT_EQ(response.ContentType(), u"");
  EXPECT_EQ(response.Date(), 0.0);
  EXPECT_EQ(response.Server(), u"");
}

// --- The server side ------------------------------------------------------------------------

TEST(RequestHeaders, ParsesARequestBlock) {
  TIdRequestHeaderInfo request;
  request.HeaderLines().SetText(u"Host: h:81\r\nAccept: */*\r\nAccept-Charset: utf-8\r\n"
                                u"Accept-Encoding: identity\r\nAccept-Language: de\r\n"
                                u"From: f\r\nReferer: r\r\nUser-Agent: ua\r\n"
                                u"Range: bytes=0-499\r\nContent-Length: 3\r\n");
  request.ParseHeaderLines();
  EXPECT_EQ((QStringList{request.Host(), request.Accept(), request.AcceptCharSet(),
                         request.AcceptEncoding(), request.AcceptLanguage(), request.From(),
                         request.Referer(), request.UserAgent(), request.Range()}),
            QStringList({"h:81", "*/*", "utf-8", "identity", "de", "f", "r", "ua", "0-499"}));
  EXPECT_EQ(request.ContentLength(), 3);
}

TEST(ResponseHeaders, ComposesContentRangeWithStarsForUnknownParts) {
  const RangeCase cases[] = {{"bytes 0-499/1234", 0, 499, 1234},
                             {"bytes */1234", 0, 0, 1234},
                             {"bytes 500-999/*", 500, 999, 0},
                             {"", 0, 0, 0},
                             {"", 3, 0, -1}};
  for (const RangeCase& c : cases) {
    TIdResponseHeaderInfo response;
    response.SetContentType(QString());
    response.SetContentRangeStart(c.start);
    response.SetContentRangeEnd(c.end);
    response.SetContentRangeInstanceLength(c.whole);
    response.SetAcceptRanges(QStringLiteral("bytes"));
    response.ComposeHeaderLines();
    QStringList expected;
    if (*c.value) {
      expected << QStringLiteral("Content-Range: ") + QString::fromLatin1(c.value);
    }
    expected << QStringLiteral("Accept-Ranges: bytes");
    EXPECT_EQ(response.HeaderLines().Lines(), expected) << c.value;
  }
}

// --- Copying --------------------------------------------------------------------------------

TEST(RequestHeaders, AssignCopiesFieldsButNotTheSchemeObject) {
  TIdRequestHeaderInfo source;
  SetUpProgramRequest(source);
  source.SetUsername(QStringLiteral("u"));
  source.SetPassword(QStringLiteral("p"));
  source.SetBasicAuthentication(true);
  source.CustomHeaders().Add(QStringLiteral("X: 1"));
  source.ComposeHeaderLines();
  ASSERT_NE(source.Authentication(), nullptr);

  TIdRequestHeaderInfo target;
  target.Assign(source);
  EXPECT_EQ(target.Authentication(), nullptr);
  EXPECT_EQ(target.Username(), u"u");
  EXPECT_EQ(target.Password(), u"p");
  EXPECT_TRUE(target.BasicAuthentication());
  EXPECT_EQ(target.HeaderLines().Lines(), source.HeaderLines().Lines());
  target.ComposeHeaderLines();
  EXPECT_EQ(target.HeaderLines().Lines(), source.HeaderLines().Lines());

  // From a response only the entity part comes over, and the request's list still never folds.
  TIdResponseHeaderInfo response;
  response.SetServer(QStringLiteral("s"));
  target.Assign(response);
  EXPECT_EQ(target.ContentType(), u"text/html");
  EXPECT_EQ(target.Host(), u"www.example.invalid:8080");
  EXPECT_FALSE(target.HeaderLines().FoldLongLines());
}

// --- The proxy record -----------------------------------------------------------------------

TEST(ProxyConnectionInfo, WritesProxyAuthorizationOnlyWhenThereIsSomethingToSend) {
  TIdProxyConnectionInfo proxy;
  TIdHeaderList lines;
  lines.Add(QStringLiteral("Host: h"));
  proxy.ComposeHeaderLines(lines);
  EXPECT_EQ(lines.Lines(), QStringList({"Host: h"}));

  proxy.SetProxyUsername(QStringLiteral("Aladdin"));
  proxy.SetProxyPassword(QStringLiteral("open sesame"));
  proxy.SetBasicAuthentication(true);
  proxy.ComposeHeaderLines(lines);
  EXPECT_EQ(lines.Lines(),
            QStringList({"Host: h", "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}));
  EXPECT_NE(proxy.Authentication(), nullptr);
}

TEST(ProxyConnectionInfo, AnotherProxyFreesTheSchemeObject) {
  struct Change {
    const char* label;
    std::function<void(TIdProxyConnectionInfo&)> apply;
    bool kept;
  };
  const Change changes[] = {
      {"ServerInOtherCase", [](auto& p) { p.SetProxyServer(QStringLiteral("PROXY.invalid")); },
       true},
      {"SamePort", [](auto& p) { p.SetProxyPort(3128); }, true},
      {"Credentials", [](auto& p) { p.SetProxyUsername(QStringLiteral("x")); }, true},
      {"OtherServer", [](auto& p) { p.SetProxyServer(QStringLiteral("other.invalid")); }, false},
      {"OtherPort", [](auto& p) { p.SetProxyPort(8080); }, false},
      {"Clear", [](auto& p) { p.Clear(); }, false}};
  for (const Change& change : changes) {
    TIdProxyConnectionInfo proxy;
    proxy.SetProxyServer(QStringLiteral("proxy.invalid"));
    proxy.SetProxyPort(3128);
    proxy.SetAuthentication(std::make_unique<TIdBasicAuthentication>());
    change.apply(proxy);
    EXPECT_EQ(proxy.Authentication() != nullptr, change.kept) << change.label;
  }
}

TEST(ProxyConnectionInfo, ClearAndAssign) {
  TIdProxyConnectionInfo source;
  source.SetProxyServer(QStringLiteral("proxy.invalid"));
  source.SetProxyPort(3128);
  source.SetProxyUsername(QStringLiteral("u"));
  source.SetProxyPassword(QStringLiteral("p"));
  source.SetBasicAuthentication(true);

  TIdProxyConnectionInfo target;
  target.Assign(source);
  EXPECT_EQ((QStringList{target.ProxyServer(), target.ProxyUsername(), target.ProxyPassword()}),
            QStringList({"proxy.invalid", "u", "p"}));
  EXPECT_EQ(target.ProxyPort(), 3128);
  EXPECT_TRUE(target.BasicAuthentication());

  target.Clear();
  EXPECT_EQ((QStringList{target.ProxyServer(), target.ProxyUsername(), target.ProxyPassword()}),
            QStringList({"", "", ""}));
  EXPECT_EQ(target.ProxyPort(), 0);
  EXPECT_TRUE(target.BasicAuthentication());
}

} // namespace
