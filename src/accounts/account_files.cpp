#include "accounts/account_files.h"
#include "accounts/proxy_address.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#include "common/file_util.h"
#include "common/text.h"
#include "json/json_document.h"

namespace vidrella::accounts {
namespace fs = std::filesystem;
namespace {

// A proxy with a password makes the account file a secret.
bool holdsSecret(const JsonDocument& doc) {
  // Judged on the document about to be saved, so the flag follows a password being added or
  // removed in that same save. The parse error is not reported here.
  std::string error;
  std::optional<ProxyAddress> proxy = ProxyAddress::parse(doc.getText(kProxyKey), error);
  return proxy && proxy->hasCredentials();
}

constexpr std::string_view kExtension = ".json";

bool hasJsonExtension(std::string_view name) {
  // Strictly longer, so a file named just ".json", which would give an empty id, is left out.
  return name.size() > kExtension.size() &&
         text::equalsNoCase(name.substr(name.size() - kExtension.size()), kExtension);
}

std::string withoutExtension(std::string_view name) {
  // Cuts by length, so "100.JSON" gives "100". Call it only with names that hasJsonExtension
  // accepted.
  return std::string(name.substr(0, name.size() - kExtension.size()));
}

// Names of the folder's entries that end in ".json", files or not.
std::vector<std::string> jsonEntryNames(const std::string& folder, bool filesOnly) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(files::toFsPath(folder), ec);
  // A missing folder sets the error code at once and gives an empty list; an error midway ends the
  // walk with the names found so far.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = files::fromFsPath(it->path().filename());
    if (!hasJsonExtension(name)) continue;
    // A separate error code, so that an entry whose type cannot be read is skipped without ending
    // the walk.
    std::error_code typeEc;
    if (filesOnly && !it->is_regular_file(typeEc)) continue;
    names.push_back(std::move(name));
  }
  return names;
}

// Why an account file that exists was not read; "" when it was, or is missing.
std::string whyUnreadable(files::ReadProblem problem, bool parsed) {
  switch (problem) {
    case files::ReadProblem::None:
      return parsed ? "" : "不是有效的 JSON";
    case files::ReadProblem::Missing:
      return {};
    case files::ReadProblem::NotRegular:
      return "不是普通文件";
    case files::ReadProblem::TooLarge:
      return "超过 1 MB";
    case files::ReadProblem::Unreadable:
      return "读取出错";
  }
  return {};
}

// Reads an account file into `doc`; `why` says why a file that exists was not read.
bool loadAccountFile(const std::string& path, JsonDocument& doc, files::ReadProblem& problem,
                     std::string& why) {
  problem = files::ReadProblem::None;
  bool parsed = doc.loadFile(path, kMaxAccountFileBytes, &problem);
  why = whyUnreadable(problem, parsed);
  return parsed;
}

// One lock per account file for the whole process: every AccountFiles of the same run folder, on any
// thread, writes a file only while holding its lock.
std::mutex& writeLockOf(const std::string& path) {
  static std::mutex registry;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  // Different spellings of one path must reach one lock, so the key is normalised and lowercased.
  // Where "A.json" and "a.json" are two files, they merely take turns.
  std::string key = text::asciiLower(files::fromFsPath(files::toFsPath(path).lexically_normal()));
  std::lock_guard lock(registry);
  // The registry lock covers only this lookup, not the wait for the file. Entries are never erased
  // and each mutex lives on the heap, so the returned reference stays valid as the map grows.
  std::unique_ptr<std::mutex>& fileLock = locks[key];
  if (!fileLock) fileLock = std::make_unique<std::mutex>();
  return *fileLock;
}

// 128 random bits as 32 hexadecimal digits.
std::string newIdentity() {
  std::random_device random;
  std::string token;
  for (int word = 0; word < 4; ++word) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(random()));
    token += hex;
  }
  return token;
}

}  // namespace

bool isUsableCacheId(std::string_view id) {
  if (id.empty()) return false;
  return std::none_of(id.begin(), id.end(), [](char c) {
    // Without the cast, bytes of UTF-8 text could be negative as char and count as control
    // characters, refusing ids in Chinese.
    return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
  });
}

AccountFiles::AccountFiles(std::string runFolder) : runFolder_(std::move(runFolder)) {}

std::string AccountFiles::listFolder() const {
  return files::joinPath(files::joinPath(runFolder_, "data"), "list");
}

std::string AccountFiles::accountFile(std::string_view id) const {
  if (!isUsableCacheId(id)) return {};
  return files::joinPath(listFolder(), std::string(id) + std::string(kExtension));
}

std::string AccountFiles::profileFolder(std::string_view id) const {
  if (!isUsableCacheId(id)) return {};
  return files::joinPath(files::joinPath(runFolder_, "huancun"), "tavro" + std::string(id));
}

std::vector<AccountFileEntry> AccountFiles::list() const {
  std::string folder = listFolder();
  std::vector<std::string> names = jsonEntryNames(folder, /*filesOnly=*/true);
  std::vector<std::pair<std::string, std::string>> keyed;  // folded name, name
  keyed.reserve(names.size());
  // The move is only a cast until the pair is built, by which time the lowercase copy has been
  // made from the intact name.
  for (auto& name : names) keyed.emplace_back(text::asciiLower(name), std::move(name));
  // The original name breaks ties, so "A.json" comes before "a.json". The order is that of text,
  // not numbers: "100.json" precedes "99.json".
  std::sort(keyed.begin(), keyed.end());

  std::vector<AccountFileEntry> entries;
  entries.reserve(keyed.size());
  for (const auto& [folded, name] : keyed)
    entries.push_back({files::joinPath(folder, name), withoutExtension(name)});
  return entries;
}

AccountRecord AccountFiles::readForList(const AccountFileEntry& entry, std::string* problem) {
  JsonDocument doc;
  files::ReadProblem readProblem = files::ReadProblem::None;
  std::string why;
  if (!loadAccountFile(entry.path, doc, readProblem, why)) {
    if (problem && !why.empty()) *problem = std::string(kUnreadableAccountFile) + entry.path + ": " + why;
    return {{}, {}, entry.id};
  }
  AccountRecord record{doc.getText(kNicknameKey), doc.getText(kMaterialFolderKey), doc.getText(kCacheIdKey),
                       doc.getText(kProxyKey), doc.getText(kPlanTimesKey)};
  if (!isUsableCacheId(record.cacheId)) record.cacheId = entry.id;
  return record;
}

std::string AccountFiles::nextFreeId() const {
  // Names are compared without regard to case so that "100.JSON" holds 100 on every file system.
  std::set<std::string> taken;
  // Folders count too, since a folder named 100.json would also block that account file.
  for (const auto& name : jsonEntryNames(listFolder(), /*filesOnly=*/false))
    taken.insert(text::asciiLower(withoutExtension(name)));
  // A profile folder left by a deleted account holds that account's login: a new account never
  // takes its id.
  for (long long n = kFirstCacheId;; ++n) {
    // With 100.json present and only the profile folder tavro101 left over, the result is 102.
    std::string id = std::to_string(n);
    std::error_code fileEc, profileEc;
    if (!taken.contains(id) && !fs::exists(files::toFsPath(accountFile(id)), fileEc) &&
        !fs::exists(files::toFsPath(profileFolder(id)), profileEc))
      return id;
  }
}

bool AccountFiles::create(const AccountRecord& record) const {
  std::string path = accountFile(record.cacheId);
  if (path.empty()) return false;
  files::ensureDirectory(listFolder());
  std::lock_guard lock(writeLockOf(path));
  JsonDocument doc;
  doc.setText(kNicknameKey, record.nickname);
  doc.setText(kMaterialFolderKey, record.materialFolder);
  doc.setText(kCacheIdKey, record.cacheId);
  if (!record.proxy.empty()) doc.setText(kProxyKey, record.proxy);
  if (!record.planTimes.empty()) doc.setText(kPlanTimesKey, record.planTimes);
  doc.setText(kIdentityKey, newIdentity());
  return doc.saveFile(path, holdsSecret(doc));
}

AccountFiles::Loaded AccountFiles::load(std::string_view id, JsonDocument& doc, std::string* problem) const {
  files::ReadProblem readProblem = files::ReadProblem::None;
  std::string why;
  if (loadAccountFile(accountFile(id), doc, readProblem, why)) return Loaded::Read;
  if (readProblem == files::ReadProblem::Missing) return Loaded::Missing;
  if (problem)
    *problem = files::joinPath(files::joinPath("data", "list"), std::string(id) + std::string(kExtension)) +
               ": " + why;
  return Loaded::Unreadable;
}

std::string AccountFiles::identityOf(std::string_view id) const {
  std::string path = accountFile(id);
  if (path.empty()) return {};
  std::lock_guard lock(writeLockOf(path));
  JsonDocument doc;
  if (load(id, doc) != Loaded::Read) return {};
  if (std::string identity = doc.getText(kIdentityKey); !identity.empty()) return identity;
  doc.setText(kIdentityKey, id);
  doc.saveFile(path, holdsSecret(doc));  // not written: the next look gives the same
  return std::string(id);
}

// A file that is there but could not be read may hold anything (an operator's edit half done, a sync
// tool's copy): written over, its folder, id and proxy would be lost.
bool AccountFiles::updateMembers(std::string_view id,
                                 const std::vector<std::pair<std::string_view, std::string_view>>& members,
                                 IfMissing ifMissing) const {
  std::string path = accountFile(id);
  if (path.empty()) return false;
  files::ensureDirectory(listFolder());
  std::lock_guard lock(writeLockOf(path));
  JsonDocument doc;
  Loaded loaded = load(id, doc);
  if (loaded == Loaded::Unreadable) return false;
  if (loaded == Loaded::Missing && ifMissing == IfMissing::Skip) return false;
  for (const auto& [key, value] : members) {
    if (key == kPlanTimesKey && value.empty())
      doc.remove(key);
    else if (key != kProxyKey || !value.empty() || doc.has(kProxyKey))
      doc.setText(key, value);
  }
  return doc.saveFile(path, holdsSecret(doc));
}

bool AccountFiles::updateMaterialFolder(std::string_view id, std::string_view materialFolder) const {
  // The id is written as well, so that a file started from nothing also carries it.
  return updateMembers(id, {{kMaterialFolderKey, materialFolder}, {kCacheIdKey, id}});
}

bool AccountFiles::updateEditedMembers(std::string_view id, std::string_view materialFolder,
                                       std::string_view proxy, std::string_view planTimes) const {
  return updateMembers(id, {{kMaterialFolderKey, materialFolder},
                            {kCacheIdKey, id},
                            {kProxyKey, proxy},
                            {kPlanTimesKey, planTimes}});
}

std::optional<std::string> AccountFiles::proxyOf(std::string_view id, std::string* problem) const {
  if (accountFile(id).empty()) return std::string();
  JsonDocument doc;
  if (load(id, doc, problem) == Loaded::Unreadable) return std::nullopt;
  return doc.getText(kProxyKey);
}

std::optional<AccountFiles::PlanMembers> AccountFiles::planMembersOf(std::string_view id,
                                                                     std::string* problem) const {
  if (accountFile(id).empty()) return PlanMembers{};
  JsonDocument doc;
  if (load(id, doc, problem) == Loaded::Unreadable) return std::nullopt;
  return PlanMembers{doc.getText(kPlanTimesKey), doc.getText(kDailyCapKey)};
}

bool AccountFiles::updateNickname(std::string_view id, std::string_view nickname, IfMissing ifMissing) const {
  // A file created here holds no cache id; readForList then takes it from the file name.
  return updateMembers(id, {{kNicknameKey, nickname}}, ifMissing);
}

bool AccountFiles::remove(std::string_view id) const {
  std::string path = accountFile(id);
  if (path.empty()) return false;
  std::error_code ec;
  fs::path fsPath = files::toFsPath(path);
  // Waits for an update under way to finish. An update that comes later creates the file again
  // unless it passes IfMissing::Skip.
  std::lock_guard lock(writeLockOf(path));
  if (!fs::is_regular_file(fsPath, ec)) return false;
  // The profile folder stays, which is why nextFreeId checks for it.
  return fs::remove(fsPath, ec);
}

}  // namespace vidrella::accounts
