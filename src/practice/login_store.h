#pragma once
// Logins of the practice platform. A login is a random token kept by the browser in a lasting cookie;
// the store keeps only the token's SHA-256 with the nickname, in a file, so a login survives both the
// browser and the program, as on the real platform.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vidrella::practice {

class LoginStore {
 public:
  static constexpr int kMaxNicknameChars = 20;
  // Logins kept at most; a new one beyond them ends the oldest.
  static constexpr std::size_t kMaxLogins = 1000;

  // `maxLogins`: how many logins are kept (kMaxLogins unless a test wants fewer).
  explicit LoginStore(std::string path, std::size_t maxLogins = kMaxLogins);

  // A new login for the nickname; gives the cookie token. nullopt for an empty or over-long nickname.
  // The file is written when a login is added or ended, never when one is only looked up.
  std::optional<std::string> logIn(const std::string& nickname);
  // A new login under a generated nickname ("练习号1", "练习号2", ...); gives the token.
  std::string logInGenerated(std::string* nickname);
  // The nickname of a token; nullopt when the token is unknown.
  std::optional<std::string> nicknameOf(const std::string& token) const;
  void logOut(const std::string& token);

 private:
  struct Login {
    std::string tokenHash;
    std::string nickname;
  };
  // With mutex_ held: adds, keeps the newest maxLogins_ and writes the file.
  void add(Login login);
  void keepNewest();
  void save() const;

  std::string path_;
  std::size_t maxLogins_;
  mutable std::mutex mutex_;
  std::vector<Login> logins_;
  std::int64_t generated_ = 0;
};

// Trims blanks and checks the length (1 to 20 characters); nullopt when unusable.
std::optional<std::string> cleanNickname(const std::string& nickname);

}  // namespace vidrella::practice
