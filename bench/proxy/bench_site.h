#pragma once
// A realistic page on loopback: one HTML document with a stylesheet, a script and 38 images (about
// 380 kB in all), every answer marked no-store so that each load fetches everything again.

#include <atomic>
#include <map>
#include <string>

#include "local_http_server.h"

namespace vidrella::bench {

class BenchSite {
 public:
  static constexpr int kImages = 38;
  static constexpr int kSubresources = kImages + 2;  // the images, the stylesheet, the script

  BenchSite();
  // Serves on a free port of 127.0.0.1; gives the port, 0 on failure.
  int start();
  // The page's address; `load` makes each document address a new one.
  std::string pageUrl(int load) const;
  int requestsServed() const { return served_.load(); }
  std::size_t pageBytes() const;  // the document and everything it loads

 private:
  void serve(const std::string& path, std::string body, const std::string& type);

  testing::LocalHttpServer server_;
  std::map<std::string, std::size_t> sizes_;
  std::atomic<int> served_{0};
};

}  // namespace vidrella::bench
