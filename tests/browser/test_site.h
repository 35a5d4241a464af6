/*
 * Runs a small web site on a loopback port so that browser tests can load known pages without
 * leaving the machine. The constructor registers the routes, binds a port the system picks and
 * serves from a background thread, so `url()` works as soon as the object exists. Scripts in the
 * main page write what happened into `window` variables, which a test can read back. One route
 * holds its answer until `releaseStalled()` sets a flag shared under a mutex, and the destructor
 * sets it too before it stops the server.
 */
#pragma once
// Pages for the browser tests, served by a real HTTP server on loopback, and the driver set-up the
// tests share (headless Chromium; --no-sandbox is added by the driver when running as root).

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "browser/cdp_browser_driver.h"
#include "headless_browser.h"

namespace vidrella::testing {

// A click adds its button's index and `isTrusted`, so "1:true" means real input on B and "1:false"
// an event made by script. The 3000px block puts button 3 outside an ordinary viewport. The `html`
// delimiter is needed because `event)"` inside the page would end a plain raw string.
inline const char* kMainPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>练习页</title></head>
<body>
<p class="item">第一项</p><p class="item">第二项</p><p class="item">third item</p>
<button class="btn" onclick="record(0, event)">A</button>
<button class="btn" onclick="record(1, event)">B</button>
<button class="btn" onclick="record(2, event)">C</button>
<ul class="menu" style="display: none"><li onclick="window.menuClicked = event.isTrusted">hidden</li></ul>
<input id="title"><textarea id="desc"></textarea>
<input type="file" id="f1"><input type="file" id="f2"><input type="file" id="f3">
<select id="pick"><option value="a">a</option><option value="b">b</option></select>
<a id="popup" href="/second" target="_blank">open a page</a>
<div style="height: 3000px"></div>
<button class="btn" onclick="record(3, event)">D, far below</button>
<script>
  window.clicks = [];
  function record(i, e) { clicks.push(i + ':' + e.isTrusted); }
  window.trustedInputs = 0;
  document.getElementById('title').addEventListener('input', e => { if (e.isTrusted) trustedInputs++; });
  window.changes = [];
  for (const f of document.querySelectorAll('input[type=file]'))
    f.addEventListener('change', e => changes.push(e.target.id + ':' + e.target.files[0].name + ':' + e.target.files[0].size));
</script>
</body></html>)html";

inline const char* kSecondPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>second</title></head><body><h1>第二页</h1></body></html>)";

class TestSite {
 public:
  TestSite() {
    server_.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kMainPage, "text/html; charset=utf-8");
    });
    server_.Get("/second", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kSecondPage, "text/html; charset=utf-8");
    });
    // Answers only once released (or when the site goes away).
    server_.Get("/stalled", [this](const httplib::Request&, httplib::Response& res) {
      // The wait gives up the mutex while it sleeps, which lets `releaseStalled()` take it. Once
      // released, the flag stays set, so later requests are answered at once.
      std::unique_lock lock(mutex_);
      released_.wait(lock, [this] { return stalledReleased_; });
      res.set_content("late", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Listening blocks, hence the thread. The constructor then waits until the server runs, so
    // neither a first request nor an early `stop()` can come before it.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The order matters: a handler still waiting would keep the server from finishing, and the join
  // would then hang.
  ~TestSite() {
    releaseStalled();
    server_.stop();
    thread_.join();
  }
  void releaseStalled() {
    {
      // Changing the flag under the lock keeps a handler from missing the notification between its
      // check and its sleep.
      std::lock_guard lock(mutex_);
      stalledReleased_ = true;
    }
    released_.notify_all();
  }
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool stalledReleased_ = false;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace vidrella::testing
