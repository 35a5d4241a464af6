#pragma once
// The account files on disk: one UTF-8 JSON object per account in <run>/data/list/<cache id>.json, and
// the account's browser profile folder <run>/huancun/tavro<cache id>. Every rewrite keeps the members
// this program does not know, and every write replaces the file atomically. The writes of one file
// (the login setup's nickname on its thread, 修改账号信息 on the window's) take turns, each reading the
// file afresh, so that none undoes another's change.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vidrella {
class JsonDocument;
}

namespace vidrella::accounts {

inline constexpr std::string_view kNicknameKey = "昵称";
inline constexpr std::string_view kMaterialFolderKey = "素材目录";
inline constexpr std::string_view kCacheIdKey = "缓存id";
// The account's proxy (see proxy_address.h); missing or empty: direct. A file holding a proxy password is
// readable by its owner only.
inline constexpr std::string_view kProxyKey = "代理";
// The account's lasting identity: a random token written when the account is created. A later account
// that takes the same cache id gets a token of its own, so what the journal knows of the deleted
// account (the videos it published) never passes to it.
inline constexpr std::string_view kIdentityKey = "身份标识";
// The account's own times of the publishing plan and its own daily cap; missing or empty: the window's.
inline constexpr std::string_view kPlanTimesKey = "发布时段";
inline constexpr std::string_view kDailyCapKey = "每日上限";
// The nickname of a new account until the login setup reads the real one.
inline constexpr std::string_view kAutoNickname = "自动获取";
inline constexpr int kFirstCacheId = 100;
// An account file holds three short members; anything larger is not one of ours and is not read.
inline constexpr std::uint64_t kMaxAccountFileBytes = 1 << 20;
// The start of the message for an account file that exists but cannot be read; the file and why follow
// ("账号文件无法读取：data/list/101.json: 不是有效的 JSON"). Such a file is never written over, and nothing
// is done for its account, since what it holds (its proxy above all) is unknown.
inline constexpr std::string_view kUnreadableAccountFile = "账号文件无法读取：";

struct AccountRecord {
  std::string nickname;
  std::string materialFolder;
  std::string cacheId;
  std::string proxy;      // as stored, password included
  std::string planTimes;  // "发布时段" as written; "" when the file has none
  bool operator==(const AccountRecord&) const = default;
};

// One *.json entry of the account folder.
struct AccountFileEntry {
  std::string path;  // full path
  std::string id;    // the file name without ".json"
};

// A cache id can name a file and a folder when it is not empty and holds no path separator, drive
// colon or control character; only such ids are ever turned into paths.
bool isUsableCacheId(std::string_view id);

class AccountFiles {
 public:
  explicit AccountFiles(std::string runFolder);

  const std::string& runFolder() const { return runFolder_; }
  // <run>/data/list
  std::string listFolder() const;
  // <run>/data/list/<id>.json; "" for an unusable id.
  std::string accountFile(std::string_view id) const;
  // <run>/huancun/tavro<id>; "" for an unusable id.
  std::string profileFolder(std::string_view id) const;

  // The account files: entries whose name ends in ".json" (any case) that are files, sorted by name
  // without regard to ASCII case so the order is the same on every platform. Empty when the folder is
  // missing.
  std::vector<AccountFileEntry> list() const;

  // The record of one listed file for the account list. A file that is not a readable JSON object
  // gives empty texts and the file name's id; so does a "缓存id" that is missing or cannot name a file,
  // so that every row carries an id its commands can act on. Files over kMaxAccountFileBytes and files
  // that are not regular files are listed the same way, unread; `problem` then gets a message naming
  // the file (kUnreadableAccountFile for every file that could not be read).
  static AccountRecord readForList(const AccountFileEntry& entry, std::string* problem = nullptr);

  // The smallest id from 100 upwards for which neither the account file nor the profile folder exists,
  // so that a new account never inherits a deleted account's browser login.
  std::string nextFreeId() const;

  // Writes a new account file for record.cacheId, with a new identity, creating the account folder when
  // it is missing.
  bool create(const AccountRecord& record) const;
  // The lasting identity of the account `id`. A file of an earlier version has none: it takes its cache
  // id, by which the journal of those versions knew the account, and keeps it, written once. "" when the
  // file is missing or cannot be read.
  std::string identityOf(std::string_view id) const;
  // Sets "素材目录" and "缓存id" in the file of `id`, keeping every other member; a missing file starts
  // from an empty record. A file that exists but cannot be read (not a JSON object, too large, not a
  // regular file) is never written over (false).
  bool updateMaterialFolder(std::string_view id, std::string_view materialFolder) const;
  // The same with what the account edit boxes set besides: the proxy, written empty only over one the
  // file holds (a file of the old form stays without the member), and the account's own times of the
  // plan, whose member an empty text removes.
  bool updateEditedMembers(std::string_view id, std::string_view materialFolder, std::string_view proxy,
                           std::string_view planTimes) const;
  // The stored proxy of `id`: "" when the account goes out directly or has no file; nullopt when its
  // file exists but cannot be read, with `problem` naming the file and why
  // ("data/list/101.json: 不是有效的 JSON").
  std::optional<std::string> proxyOf(std::string_view id, std::string* problem = nullptr) const;
  // The texts of the account's plan members (a number as its digits; "" for one it lacks); nullopt when
  // its file exists but cannot be read, with `problem` naming the file and why.
  struct PlanMembers {
    std::string times;
    std::string dailyCap;
  };
  std::optional<PlanMembers> planMembersOf(std::string_view id, std::string* problem = nullptr) const;
  enum class IfMissing { Create, Skip };
  // Sets "昵称" in the file of `id`, keeping every other member (used by the login setup). A missing file
  // is created with the one member, or left missing (false) with IfMissing::Skip.
  bool updateNickname(std::string_view id, std::string_view nickname,
                      IfMissing ifMissing = IfMissing::Create) const;
  // Deletes the file of `id` for good; false when there was no such file.
  bool remove(std::string_view id) const;

 private:
  enum class Loaded { Read, Missing, Unreadable };
  // Reads the file of `id` into `doc` (left empty unless Read); `problem` gets the file and why for an
  // unreadable one.
  Loaded load(std::string_view id, JsonDocument& doc, std::string* problem = nullptr) const;
  bool updateMembers(std::string_view id,
                     const std::vector<std::pair<std::string_view, std::string_view>>& members,
                     IfMissing ifMissing = IfMissing::Create) const;

  std::string runFolder_;
};

}  // namespace vidrella::accounts
