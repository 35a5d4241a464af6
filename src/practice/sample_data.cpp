/*
 * Fills a run directory that has no accounts with two of them, each with a folder of three
 * generated videos and same-named covers. The check for existing account files comes before the
 * first material is written, so material already there is not overwritten once an account is
 * present. For each account the videos and covers are written first and the account file last, so
 * an account file names a folder only after its material is complete.
 */
#include "practice/sample_data.h"

#include <array>
#include <filesystem>
#include <random>

#include "common/file_util.h"
#include "json/json_document.h"
#include "practice/page_assets.h"

namespace vidrella::practice {
namespace {

struct SampleAccount {
  const char* cacheId;
  std::array<const char*, 3> videos;
};

constexpr std::array<SampleAccount, 2> kAccounts = {{
    {"100", {"练习视频 城市夜景", "练习视频 山间小路", "练习视频 海边日落"}},
    {"101", {"练习视频 清晨跑步", "练习视频 篮球训练", "练习视频 家常小炒"}},
}};

// Uses the non-throwing iterator: a directory that cannot be opened gives the end iterator at once
// and counts as holding no account. The extension must match exactly, so "100.JSON" is not
// counted.
bool hasAccountFile(const std::string& listDir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(files::toFsPath(listDir), ec), end; !ec && it != end;
       it.increment(ec))
    if (it->is_regular_file(ec) && it->path().extension() == ".json") return true;
  return false;
}

// The size field is big-endian and counts its own four bytes and the four of the type, so `type`
// must be four characters. The 24-byte "ftyp" payload gives 32, written as 00 00 00 20.
void appendBox(std::string& out, std::string_view type, std::string_view payload) {
  const auto size = static_cast<std::uint32_t>(8 + payload.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((size >> shift) & 0xff));
  out.append(type);
  out.append(payload);
}

// An MP4-shaped file: a file-type box and a media-data box of pseudo-random bytes, distinct per seed.
std::string sampleVideo(unsigned seed, std::size_t payloadBytes) {
  std::string out;
  // The explicit length is needed because the text holds zero bytes; without it the string would
  // end after "isom".
  appendBox(out, "ftyp", std::string("isom\0\0\x02\0isomiso2avc1mp41", 24));
  std::string payload(payloadBytes, '\0');
  std::mt19937 random(seed);
  for (char& c : payload) c = static_cast<char>(random() & 0xff);
  appendBox(out, "mdat", payload);
  return out;
}

// The sample cover with a comment segment naming the video, so every cover has its own bytes.
std::string sampleCover(std::string_view name) {
  const std::string_view jpeg = pageAsset("sample-cover.jpg").value_or("");
  // Without the two marker bytes there is nothing to insert the segment after, so the asset is
  // passed on unchanged, even when empty.
  if (jpeg.size() < 2) return std::string(jpeg);
  const std::string comment(name.substr(0, 200));
  // The segment's length field counts its own two bytes but not the FF FE marker. A 25-byte name
  // gives 27, written as 00 1B; the cut at 200 bytes keeps the value well inside the field.
  const auto length = static_cast<unsigned>(comment.size() + 2);
  std::string out(jpeg.substr(0, 2));  // start of image
  out += "\xff\xfe";
  out.push_back(static_cast<char>(length >> 8));
  out.push_back(static_cast<char>(length & 0xff));
  out += comment;
  out.append(jpeg.substr(2));
  return out;
}

}  // namespace

bool createSampleAccounts(const std::string& runDir) {
  const std::string listDir = files::joinPath(files::joinPath(runDir, "data"), "list");
  if (!files::ensureDirectory(listDir) || hasAccountFile(listDir)) return false;
  const std::string materialRoot = files::joinPath(files::joinPath(runDir, "practice"), "material");
  unsigned seed = 1;
  for (const auto& account : kAccounts) {
    const std::string folder = files::joinPath(materialRoot, std::string("sample-") + account.cacheId);
    if (!files::ensureDirectory(folder)) return false;
    for (const char* video : account.videos) {
      const std::string base = files::joinPath(folder, video);
      // The seed runs on across both accounts, from 1 to 6, so the videos differ in length as well
      // as in content: the first has 614400 + 10007 = 624407 payload bytes.
      if (!files::writeFileAtomically(base + ".mp4", sampleVideo(seed, 600 * 1024 + seed * 10007)) ||
          !files::writeFileAtomically(base + ".jpg", sampleCover(video)))
        return false;
      ++seed;
    }
    JsonDocument document;
    document.setText("昵称", "自动获取");
    document.setText("素材目录", folder);
    document.setText("缓存id", account.cacheId);
    if (!document.saveFile(files::joinPath(listDir, std::string(account.cacheId) + ".json"))) return false;
  }
  return true;
}

}  // namespace vidrella::practice
