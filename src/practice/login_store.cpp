/*
 * Keeps the logins in a list, oldest first, and writes the whole list out after each change.
 * Logging in hands the plain token to the caller and stores its hash; lookups and logouts hash the
 * token they are given and compare. One mutex guards the list and the number behind generated
 * nicknames.
 */
#include "practice/login_store.h"

#include <algorithm>
#include <random>

#include <nlohmann/json.hpp>

#include "common/file_util.h"
#include "common/sha256.h"
#include "common/text.h"
#include "practice/ledger.h"

namespace vidrella::practice {
namespace {

// Generated nicknames count up from the number kept in the file; a file may hold any number.
constexpr std::int64_t kMaxGeneratedNumber = std::int64_t{1} << 50;

// Eight 32-bit words give eight hex digits each, lowest four bits first: 64 characters holding 256
// bits.
std::string randomToken() {
  std::random_device device;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    const std::uint32_t word = device();
    for (int shift = 0; shift < 32; shift += 4) token.push_back(kDigits[(word >> shift) & 0xf]);
  }
  return token;
}

}  // namespace

// Refuses control characters left inside after trimming. The cast matters where char is signed:
// bytes of non-ASCII characters would be negative there and count as below 0x20.
std::optional<std::string> cleanNickname(const std::string& nickname) {
  std::string clean(text::trimBlanks(nickname));
  for (char c : clean)
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  if (clean.empty() || text::charCount(clean) > static_cast<std::size_t>(LoginStore::kMaxNicknameChars))
    return std::nullopt;
  return clean;
}

// A file that cannot be read or is not a JSON object leaves the store empty: parse() is told not
// to throw, and its discarded result is no object. Entries without both texts are skipped one by
// one.
LoginStore::LoginStore(std::string path, std::size_t maxLogins)
    : path_(std::move(path)), maxLogins_(maxLogins) {
  const auto text = files::readFile(path_);
  if (!text) return;
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object()) return;
  // The clamp leaves room for ++generated_ to count on without overflow; a stored -5 becomes 0, so
  // the next number is 1.
  if (const auto it = json.find("generated"); it != json.end() && it->is_number_integer())
    generated_ = std::clamp<std::int64_t>(it->get<std::int64_t>(), 0, kMaxGeneratedNumber);
  if (const auto it = json.find("logins"); it != json.end() && it->is_array())
    for (const auto& entry : *it)
      if (entry.is_object() && entry.contains("tokenSha256") && entry["tokenSha256"].is_string() &&
          entry.contains("nickname") && entry["nickname"].is_string())
        logins_.push_back({entry["tokenSha256"].get<std::string>(), entry["nickname"].get<std::string>()});
  // The file may hold more logins than maxLogins_ now allows.
  keepNewest();
}

void LoginStore::save() const {
  nlohmann::ordered_json json;
  json["generated"] = generated_;
  json["logins"] = nlohmann::ordered_json::array();
  for (const auto& login : logins_)
    json["logins"].push_back({{"tokenSha256", login.tokenHash}, {"nickname", login.nickname}});
  files::writeFileAtomically(path_, dumpJson(json));
}

std::optional<std::string> LoginStore::logIn(const std::string& nickname) {
  const auto clean = cleanNickname(nickname);
  if (!clean) return std::nullopt;
  std::string token = randomToken();
  std::lock_guard lock(mutex_);
  add({Sha256::hex(token), *clean});
  return token;
}

std::string LoginStore::logInGenerated(std::string* nickname) {
  std::string token = randomToken();
  std::lock_guard lock(mutex_);
  // add() writes the raised number together with the login, so a restart goes on counting from it.
  const std::string name = "练习号" + std::to_string(++generated_);
  add({Sha256::hex(token), name});
  if (nickname) *nickname = name;
  return token;
}

std::optional<std::string> LoginStore::nicknameOf(const std::string& token) const {
  if (token.empty()) return std::nullopt;
  const std::string hash = Sha256::hex(token);
  std::lock_guard lock(mutex_);
  for (const auto& login : logins_)
    if (login.tokenHash == hash) return login.nickname;
  return std::nullopt;
}

void LoginStore::logOut(const std::string& token) {
  const std::string hash = Sha256::hex(token);
  std::lock_guard lock(mutex_);
  // An unknown token removes nothing, and the file is then left alone.
  if (std::erase_if(logins_, [&](const Login& login) { return login.tokenHash == hash; }) > 0) save();
}

void LoginStore::add(Login login) {
  logins_.push_back(std::move(login));
  keepNewest();
  save();
}

// New logins go to the back, so the surplus at the front is the oldest: 1001 logins with a limit
// of 1000 lose the first one. Callers other than the constructor hold mutex_.
void LoginStore::keepNewest() {
  if (logins_.size() > maxLogins_)
    logins_.erase(logins_.begin(), logins_.begin() + static_cast<long>(logins_.size() - maxLogins_));
}

}  // namespace vidrella::practice
