#include "http/IdAuthChallenge.h"
#include "http/IdAuthenticationDigest.h"

#include "tests/http/HeaderListOf.h"
#include "tests/support/QtPrinters.h"

#include <QObject>
#include <gtest/gtest.h>

namespace {

const QString kBasicChallenge = QStringLiteral("Basic realm=\"photos\"");
const QString kDigestChallenge =
    QStringLiteral("Digest realm=\"photos\", nonce=\"abc\", qop=\"auth\", algorithm=MD5");

// The "Authorization" line the record composes, or empty.
QString AuthorizationLine(TIdRequestHeaderInfo& request) {
  request.ComposeHeaderLines();
  const qsizetype at = request.HeaderLines().FindHeader(u"Authorization");
  return at < 0 ? QString() : request.HeaderLines()[at];
}

// The client's side of a challenge answered by answerFor for its record: its events, called
// with the client as sender.
template <class Record,
          bool (*answerFor)(QObject*, Record&, const TIdHeaderList&,
                            const TIdOnSelectAuthorization&, const TIdOnAuthorization&)>
class ChallengeTest : public testing::Test {
protected:
  bool Answer(const QStringList& challenges) {
    return answerFor(&client_, record_, ListOf(challenges), onSelect_, onAuthorize_);
  }

  QObject client_;
  TIdOnSelectAuthorization onSelect_;
  TIdOnAuthorization onAuthorize_;
  Record record_;
};

// A 401 answered for the client's request record.
using ServerChallenge = ChallengeTest<TIdRequestHeaderInfo, AnswerServerChallenge>;

TEST_F(ServerChallenge, UnregisteredFirstThenBasicSelectsBasic) {
  record_.SetUsername(QStringLiteral("Aladdin"));
  record_.SetPassword(QStringLiteral("open sesame"));
  EXPECT_TRUE(Answer({QStringLiteral("Negotiate"), kBasicChallenge}));
  ASSERT_NE(dynamic_cast<TIdBasicAuthentication*>(record_.Authentication()), nullptr);
  EXPECT_EQ(record_.Authentication()->RealmValue(), QStringLiteral("photos"));
  EXPECT_EQ(AuthorizationLine(record_),
            QStringLiteral("Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="));
}

TEST_F(ServerChallenge, FirstRegisteredSchemeOfferedWins) {
  record_.SetUsername(QStringLiteral("u"));
  record_.SetPassword(QStringLiteral("p"));
  EXPECT_TRUE(Answer({kDigestChallenge, kBasicChallenge}));
  EXPECT_NE(dynamic_cast<TIdDigestAuthentication*>(record_.Authentication()), nullptr);
}

TEST_F(ServerChallenge, NoRegisteredSchemeEndsTheAttempt) {
  record_.SetPassword(QStringLiteral("p"));
  EXPECT_FALSE(Answer({QStringLiteral("Negotiate"), QStringLiteral("Bearer realm=\"x\"")}));
  EXPECT_FALSE(Answer({}));
  EXPECT_EQ(record_.Authentication(), nullptr);
}

struct NoCredentialsCase {
  QString challenge;
  const char* line;
};

class ServerChallengeWithoutCredentials : public ServerChallenge,
                                          public testing::WithParamInterface<NoCredentialsCase> {};

// The scheme stays attached and speaks for every later request of the record.
TEST_P(ServerChallengeWithoutCredentials, FailsButLeavesTheSchemeAttached) {
  EXPECT_FALSE(Answer({GetParam().challenge}));
  ASSERT_NE(record_.Authentication(), nullptr);
  EXPECT_EQ(AuthorizationLine(record_), QString::fromLatin1(GetParam().line));
  EXPECT_EQ(AuthorizationLine(record_), QString::fromLatin1(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, ServerChallengeWithoutCredentials,
    testing::Values(NoCredentialsCase{kBasicChallenge, "Authorization: Basic Og=="},
                    NoCredentialsCase{kDigestChallenge, "Authorization: Digest"}));

TEST_F(ServerChallenge, BlankPasswordWithoutHandlerIsNoCredential) {
  record_.SetUsername(QStringLiteral("u"));
  record_.SetPassword(QStringLiteral(" \t "));
  EXPECT_FALSE(Answer({kBasicChallenge}));
}

TEST_F(ServerChallenge, SchemeAskingForCredentialsWithoutHandlerEndsTheAttempt) {
  record_.SetPassword(QStringLiteral("p")); // a password but no user name
  EXPECT_FALSE(Answer({kBasicChallenge}));
}

TEST_F(ServerChallenge, EachRefusalIsAnsweredAgainTheCallerCountsThem) {
  record_.SetUsername(QStringLiteral("u"));
  record_.SetPassword(QStringLiteral("wrong"));
  for (int attempt = 0; attempt < 4; ++attempt) {
    EXPECT_TRUE(Answer({kBasicChallenge})) << attempt;
  }
  // The value answered last is kept with the scheme, the challenges replaced each time.
  const TIdAuthentication& scheme = *record_.Authentication();
  EXPECT_EQ(scheme.SchemeParams().ReadHeader(u"Authorization"),
            QStringLiteral("Basic dTp3cm9uZw=="));
  EXPECT_EQ(scheme.Challenges().Lines(), QStringList({kBasicChallenge}));
}

TEST_F(ServerChallenge, SelectHandlerSeesTheChallengesAndMayChangeTheClass) {
  record_.SetUsername(QStringLiteral("u"));
  record_.SetPassword(QStringLiteral("p"));
  QStringList seen;
  QString offered;
  onSelect_ = [&](QObject* sender, TIdAuthenticationClass& schemeClass,
                  const TIdHeaderList& authInfo) {
    EXPECT_EQ(sender, &client_);
    seen = authInfo.Lines();
    offered = schemeClass.ClassName();
    schemeClass = TIdAuthenticationClass::Of<TIdDigestAuthentication>();
  };
  EXPECT_TRUE(Answer({kBasicChallenge, kDigestChallenge}));
  EXPECT_EQ(seen, QStringList({kBasicChallenge, kDigestChallenge}));
  EXPECT_EQ(offered, QStringLiteral("TIdBasicAuthentication"));
  EXPECT_NE(dynamic_cast<TIdDigestAuthentication*>(record_.Authentication()), nullptr);

  // Only a record without a scheme selects one.
  seen.clear();
  EXPECT_TRUE(Answer({kBasicChallenge, kDigestChallenge}));
  EXPECT_TRUE(seen.isEmpty());
}

TEST_F(ServerChallenge, SelectHandlerChoosingNoneEndsTheAttempt) {
  record_.SetPassword(QStringLiteral("p"));
  onSelect_ = [](QObject*, TIdAuthenticationClass& schemeClass, const TIdHeaderList&) {
    schemeClass = TIdAuthenticationClass();
  };
  EXPECT_FALSE(Answer({kBasicChallenge}));
  EXPECT_EQ(record_.Authentication(), nullptr);
}

TEST_F(ServerChallenge, HandlerSuppliesCredentialsThatTheRequestKeeps) {
  int calls = 0;
  onAuthorize_ = [&](QObject* sender, TIdAuthentication* scheme, bool& handled) {
    ++calls;
    EXPECT_EQ(sender, &client_);
    EXPECT_FALSE(handled);
    scheme->SetUsername(QStringLiteral("Aladdin"));
    scheme->SetPassword(QStringLiteral("open sesame"));
    handled = true;
  };
  EXPECT_TRUE(Answer({kBasicChallenge}));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(record_.Username(), QStringLiteral("Aladdin"));
  EXPECT_EQ(record_.Password(), QStringLiteral("open sesame"));
  EXPECT_TRUE(record_.BasicAuthentication());
  EXPECT_EQ(AuthorizationLine(record_),
            QStringLiteral("Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="));
}

TEST_F(ServerChallenge, HandlerThatDeclinesEndsTheAttempt) {
  record_.SetPassword(QStringLiteral("kept"));
  bool called = false;
  onAuthorize_ = [&](QObject*, TIdAuthentication* scheme, bool&) {
    called = true;
    // The scheme was handed the request's credentials before the handler runs.
    EXPECT_EQ(scheme->Password(), QStringLiteral("kept"));
    scheme->SetUsername(QStringLiteral("ignored"));
  };
  EXPECT_FALSE(Answer({QStringLiteral("Digest realm=\"r\", nonce=\"n\", algorithm=MD5")}));
  EXPECT_TRUE(called);
  EXPECT_EQ(record_.Username(), QString());
  EXPECT_EQ(record_.Password(), QStringLiteral("kept"));
  EXPECT_FALSE(record_.BasicAuthentication());
}

TEST_F(ServerChallenge, DigestAnswerFollowsTheRequestItSigns) {
  record_.SetUsername(QStringLiteral("Mufasa"));
  record_.SetPassword(QStringLiteral("Circle Of Life"));
  ASSERT_TRUE(Answer({kDigestChallenge}));
  SetSchemeRequest(record_.Authentication(), QStringLiteral("GET"),
                   QStringLiteral("/photos/?page=2"));
  const QString first = AuthorizationLine(record_);
  EXPECT_TRUE(first.startsWith(QStringLiteral("Authorization: Digest username=\"Mufasa\"")));
  EXPECT_TRUE(first.contains(QStringLiteral("uri=\"/photos/?page=2\"")));
  EXPECT_TRUE(first.contains(QStringLiteral("nc=00000001")));
  // Until the server challenges again there is nothing to sign.
  EXPECT_EQ(AuthorizationLine(record_), QStringLiteral("Authorization: Digest"));

  ASSERT_TRUE(Answer({kDigestChallenge}));
  EXPECT_TRUE(AuthorizationLine(record_).contains(QStringLiteral("nc=00000002")));
}

TEST_F(ServerChallenge, UnsupportedDigestAlgorithmRaisesThrough) {
  record_.SetUsername(QStringLiteral("u"));
  record_.SetPassword(QStringLiteral("p"));
  EXPECT_THROW(Answer({QStringLiteral("Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256")}),
               EIdInvalidAlgorithm);
  EXPECT_NE(record_.Authentication(), nullptr);
}

// --- Proxy ----------------------------------------------------------------------------------

// A 407 answered for the client's proxy settings.
using ProxyChallenge = ChallengeTest<TIdProxyConnectionInfo, AnswerProxyChallenge>;

TEST_F(ProxyChallenge, WithoutHandlerCredentialsAreNotEnough) {
  record_.SetProxyUsername(QStringLiteral("u"));
  record_.SetProxyPassword(QStringLiteral("p"));
  EXPECT_FALSE(Answer({kBasicChallenge}));
  EXPECT_NE(dynamic_cast<TIdBasicAuthentication*>(record_.Authentication()), nullptr);
}

TEST_F(ProxyChallenge, ConfiguredCredentialsAnswerWithAHandlerPresent) {
  record_.SetProxyUsername(QStringLiteral("u"));
  record_.SetProxyPassword(QStringLiteral("p"));
  bool called = false;
  onAuthorize_ = [&](QObject*, TIdAuthentication*, bool&) {
    called = true;
  };
  EXPECT_TRUE(Answer({QStringLiteral("Negotiate"), kBasicChallenge}));
  EXPECT_FALSE(called);
  const TIdAuthentication& scheme = *record_.Authentication();
  EXPECT_EQ(scheme.SchemeParams().FindHeader(u"Authorization"), -1);
  EXPECT_EQ(scheme.Challenges().Lines(),
            QStringList({QStringLiteral("Negotiate"), kBasicChallenge}));

  TIdHeaderList lines;
  record_.ComposeHeaderLines(lines);
  EXPECT_EQ(lines.Lines(), QStringList({"Proxy-Authorization: Basic dTpw"}));
}

TEST_F(ProxyChallenge, HandlerCredentialsGoBackToTheProxySettingsOnly) {
  QObject* sender = nullptr;
  onAuthorize_ = [&](QObject* from, TIdAuthentication* scheme, bool& handled) {
    sender = from;
    scheme->SetUsername(QStringLiteral("proxyuser"));
    scheme->SetPassword(QStringLiteral("proxypass"));
    handled = true;
  };
  EXPECT_TRUE(Answer({kDigestChallenge}));
  EXPECT_EQ(sender, &client_);
  EXPECT_EQ(record_.ProxyUsername(), QStringLiteral("proxyuser"));
  EXPECT_EQ(record_.ProxyPassword(), QStringLiteral("proxypass"));
  EXPECT_FALSE(record_.BasicAuthentication());
}

} // namespace
