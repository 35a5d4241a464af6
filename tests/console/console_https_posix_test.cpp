// The console over HTTPS with the operator's own certificate and key (the Linux build has TLS).

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

#include "console/console_server.h"
#include "console/password_hash.h"
#include "temp_dir.h"

namespace vidrella::console {
namespace {

class QuietBackend final : public ConsoleBackend {
 public:
  class None final : public AccountBrowserAccess {
   public:
    bool holdsBrowser(const std::string&) override { return false; }
    bool viewOnly(const std::string&) override { return false; }
    std::shared_ptr<browser::LiveView> openLiveView(const std::string&, std::string&) override {
      return nullptr;
    }
    std::string openForLogin(const std::string&) override { return "no"; }
  };
  ConsoleState state() override { return {}; }
  std::string startRun() override { return {}; }
  std::string stopRun() override { return {}; }
  std::string reportPage() override { return {}; }
  std::string evidenceFolder() override { return {}; }
  AccountBrowserAccess& browsers() override { return none_; }
  void noteAction(const ConsoleAction&) override {}

 private:
  None none_;
};

// A self-signed certificate for 127.0.0.1 and its key, written as PEM files.
bool writeSelfSignedCertificate(const std::string& certFile, const std::string& keyFile) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) return false;
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                             -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return false;
  std::FILE* certOut = std::fopen(certFile.c_str(), "wb");
  std::FILE* keyOut = std::fopen(keyFile.c_str(), "wb");
  const bool written = certOut && keyOut && PEM_write_X509(certOut, cert.get()) == 1 &&
                       PEM_write_PrivateKey(keyOut, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  if (certOut) std::fclose(certOut);
  if (keyOut) std::fclose(keyOut);
  return written;
}

TEST(ConsoleHttps, ServesWithTheOperatorsCertificateAndASecureCookie) {
  ASSERT_TRUE(consoleHasTls());
  testing::TempDir dir;
  ASSERT_TRUE(writeSelfSignedCertificate(dir.file("cert.pem"), dir.file("key.pem")));
  QuietBackend backend;
  RealClock clock;
  ConsoleServer server(
      backend,
      {ConsoleAddress{"127.0.0.1", 0}, *hashPassword("pw", 1000), dir.file("cert.pem"), dir.file("key.pem")},
      clock);
  ASSERT_EQ(server.start(), "");
  EXPECT_TRUE(server.url().starts_with("https://127.0.0.1:")) << server.url();

  httplib::SSLClient client("127.0.0.1", server.port());
  client.enable_server_certificate_verification(false);
  client.set_read_timeout(60, 0);
  const auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("type=\"password\""), std::string::npos);
  EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
  const auto login = client.Post("/api/login", R"({"password":"pw"})", "application/json");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200);
  EXPECT_NE(login->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
  const std::string big(ConsoleServer::kMaxBodyBytes + 1, 'a');
  // Refused unread: the answer is a 413, or, when the server closed before the client had written it all,
  // none (TLS gives the client no answer after a reset); never a login. The server serves on.
  const auto oversized = client.Post("/api/login", big, "application/json");
  EXPECT_TRUE(!oversized || oversized->status == 413) << oversized->status;
  const auto after = client.Get("/");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);

  httplib::Client plain("127.0.0.1", server.port());
  plain.set_read_timeout(10, 0);
  const auto unencrypted = plain.Get("/");
  EXPECT_TRUE(!unencrypted || unencrypted->status != 200) << "plain http gets no page";
}

TEST(ConsoleHttps, ACertificateThatIsNoCertificateIsRefused) {
  testing::TempDir dir;
  dir.write("cert.pem", "not a certificate");
  dir.write("key.pem", "not a key");
  QuietBackend backend;
  RealClock clock;
  ConsoleServer server(
      backend, {ConsoleAddress{"127.0.0.1", 0}, "", dir.file("cert.pem"), dir.file("key.pem")}, clock);
  EXPECT_NE(server.start().find("证书或私钥无法使用"), std::string::npos);
}

}  // namespace
}  // namespace vidrella::console
