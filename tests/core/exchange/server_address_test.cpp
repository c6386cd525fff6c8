// SPDX-License-Identifier: GPL-3.0-or-later
// The server name with or without a scheme: where the requests go, what is refused,
// and that a certificate which does not check out stops the request with a clear text.
#include "exchange/httpclient.h"
#include "exchange/pollrequest.h"
#include "support/httpwait.h"
#include "poll_fake_server.h"
#include "util/codepage.h"
#include "util/servername.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

namespace {

TEST(ServerAddress, NamesAreCheckedAndPagesComposed)
{
    struct Case
    {
        const char *name;
        const char *url; // of the poll page; empty: refused
    } cases[] = {
        {"service.example", "http://service.example/op/w.php"},
        {"service.example:8080/gls/", "http://service.example:8080/gls/op/w.php"},
        {"  127.0.0.1:40123 ", "http://127.0.0.1:40123/op/w.php"},
        {"[::1]:81/x", "http://[::1]:81/x/op/w.php"},
        {"http://service.example/gls", "http://service.example/gls/op/w.php"},
        {"HTTP://service.example", "http://service.example/op/w.php"},
        {"https://service.example/gls", "https://service.example/gls/op/w.php"},
        {"HTTPS://service.example:8443", "https://service.example:8443/op/w.php"},
        {"ftp://service.example", ""},
        {"javascript:alert(1)", ""},
        {"user:pw@evil.example", ""},
        {"evil.example@service.example", ""},
        {"service.example:0", ""},
        {"service.example:70000", ""},
        {"service.example:80x", ""},
        {"service.example/a b", ""},
        {"service.example/a?x=1", ""},
        {"https://", ""},
        {"", ""},
        {"/only/a/path", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TServerAddress address = CheckServerName(c.name);
        // The expression *c.url != '\0' is true exactly for the cases with a non-empty expected
        // url, that is, the valid ones.
        EXPECT_EQ(address.IsValid(), *c.url != '\0') << address.Error;
        // A valid address has a non-empty HostAndPath, and a refused one has an empty one.
        EXPECT_EQ(address.HostAndPath.empty(), !address.IsValid());
        TRequestSettings s;
        s.ServerName = c.name;
        // PageUrl gives an empty string for a refused name. Otherwise it uses http when no scheme
        // is given, lowers an upper-case scheme, trims blanks around the name and avoids a double
        // slash after a trailing one.
        EXPECT_EQ(s.PageUrl("/op/w.php"), c.url);
    }
    EXPECT_NE(CheckServerName("ftp://x").Error.find("only http:// and https://"), std::string::npos);
    EXPECT_EQ(CheckServerName("http://a.example/").StoredForm(), "a.example");
    EXPECT_EQ(CheckServerName("https://a.example/").StoredForm(), "https://a.example");
}

// A request with a refused server name is not sent anywhere and says why.
TEST(ServerAddress, RefusedNameFailsWithItsOwnText)
{
    QNetworkCookieJar jar;
    THttpClient http(&jar);
    TRequestSettings s;
    // A gopher scheme is refused by the same check, so the request has no usable URL and the error
    // text must send the user to the settings.
    s.ServerName = "gopher://service.example";
    THttpRequest req;
    req.Url = s.PageUrl("/op/w.php");
    req.TimeoutMs = 5000;
    const THttpResult r = PostAndWait(http, req);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.ErrorText(), "The server name is not a valid address; correct it in the settings.");
}

// A loopback TLS server with a self-signed certificate: the console must refuse it.
TEST(ServerAddress, SelfSignedCertificateIsRefusedWithAClearMessage)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend in this Qt";
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        GTEST_SKIP() << "cannot make a test certificate with openssl";
    QFile certFile(cert), keyFile(key);
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(certFile.readAll()));
    config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    QSslServer server;
    server.setSslConfiguration(config);
    // Port 0 lets the system pick a free loopback port, which serverPort reads back.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int handshakes = 0;
    // Counts the TLS handshakes the server starts, which shows the client reached it over TLS
    // before refusing.
    QObject::connect(&server, &QSslServer::startedEncryptionHandshake, &server,
                     [&](QSslSocket *) { ++handshakes; });

    QNetworkCookieJar jar;
    THttpClient http(&jar);
    TRequestSettings s;
    s.ServerName = "https://127.0.0.1:" + std::to_string(server.serverPort()) + "/gls";
    THttpRequest req;
    req.Url = s.PageUrl("/op/w.php");
    req.Vars = {"user=op", "pass=5ebe2294ecd0e0f08eab7690d2a6ee69"};
    req.TimeoutMs = 10000;
    const THttpResult r = PostAndWait(http, req);
    EXPECT_EQ(r.Kind, THttpResult::TKind::TransportError);
    EXPECT_EQ(
        r.ErrorText().rfind("Secure connection refused, the server's certificate was not accepted: ", 0), 0u)
        << r.ErrorText();
    EXPECT_GE(handshakes, 1); // it did talk TLS to the right port
}

// The proxy's user name and password are texts of the console's code page.
TEST(ServerAddress, ProxyCredentialsAreConvertedFromTheCodePage)
{
    // The old code page is restored right after the request, before any assertion that could
    // return early, so later tests keep theirs.
    const QByteArray oldCodePage = CodePageName();
    ASSERT_TRUE(SetCodePage("Windows-1252"));
    TFakeHttpServer server;
    // The first reply asks for Basic proxy credentials. The client must then send a second request
    // carrying them, and that request gets the 200.
    server.Queue("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
                 "Content-Length: 0\r\nConnection: close\r\n\r\n");
    server.Queue(TFakeHttpServer::Response(200, "via proxy"));
    QNetworkCookieJar jar;
    THttpClient http(&jar);
    THttpRequest req;
    req.Url = "http://service.example/op/w.php?";
    // "\xE9" and "\xE4" are "é" and "ä" in Windows-1252 (and no UTF-8 at all).
    req.Proxy = THttpProxy{"127.0.0.1", server.Port(), "op\xE9r", "p\xE4ss"};
    req.TimeoutMs = 5000;
    const THttpResult r = PostAndWait(http, req);
    SetCodePage(oldCodePage);
    ASSERT_TRUE(r.Ok()) << r.TransportMessage;
    const QByteArray header = server.Requests().back().Headers.value("proxy-authorization");
    // back() is the second request, and mid(6) drops the "Basic " prefix before base64 decoding.
    const QByteArray decoded = QByteArray::fromBase64(header.mid(6));
    const QString expected = QStringLiteral("op\u00E9r:p\u00E4ss");
    EXPECT_TRUE(decoded == expected.toUtf8() || decoded == expected.toLatin1())
        << decoded.toHex().constData();
}

} // namespace
