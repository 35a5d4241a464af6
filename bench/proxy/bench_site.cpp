/*
 * Generates a web page with its stylesheet, script and images in memory and serves them over local
 * HTTP. The constructor builds each body once and registers it under its path, so a request costs
 * a lookup and a copy, not generation. Registering also records the body's size, from which the
 * page's total is summed, and each answer raises a counter that callers can compare with the
 * number of requests they expect. Routes are in place before start() opens the port.
 */
#include "bench_site.h"

#include <cstdint>

namespace vidrella::bench {

namespace {

// Writes the lowest byte first: 0x1234 in 2 bytes becomes 34 12. At most 4 bytes may be asked for,
// since a 32-bit value cannot be shifted further.
void putLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// An uncompressed 24-bit BMP (what the browser decodes without a library of ours): `side` pixels
// square, a pattern of its own so that no two images are alike.
std::string bitmap(int side, int seed) {
  // BMP rows are padded to a multiple of 4 bytes: 47 pixels take 141 bytes and become 144, while
  // 40 pixels take 120 and stay so.
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(side) * 3 + 3) & ~3u;
  const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(side);
  std::string out = "BM";
  // 54 is the 14-byte file header plus the 40-byte info header. A side of 40 gives 4,800 pixel
  // bytes and a file of 4,854.
  putLittleEndian(out, 54 + pixelBytes, 4);
  putLittleEndian(out, 0, 4);
  // Pixels start right after the headers, as a 24-bit image needs no palette.
  putLittleEndian(out, 54, 4);
  putLittleEndian(out, 40, 4);  // BITMAPINFOHEADER
  putLittleEndian(out, static_cast<std::uint32_t>(side), 4);
  putLittleEndian(out, static_cast<std::uint32_t>(side), 4);
  putLittleEndian(out, 1, 2);   // planes
  putLittleEndian(out, 24, 2);  // bits per pixel
  putLittleEndian(out, 0, 4);   // no compression
  putLittleEndian(out, pixelBytes, 4);
  putLittleEndian(out, 2835, 4);  // 72 dpi
  putLittleEndian(out, 2835, 4);
  putLittleEndian(out, 0, 4);
  putLittleEndian(out, 0, 4);
  for (int y = 0; y < side; ++y) {
    std::string row;
    for (int x = 0; x < side; ++x) {
      row.push_back(static_cast<char>((x * 5 + seed * 31) & 0xff));
      row.push_back(static_cast<char>((y * 3 + seed * 17) & 0xff));
      row.push_back(static_cast<char>(((x ^ y) + seed * 7) & 0xff));
    }
    // Without this padding the rows would slant and the file would be shorter than its header
    // says.
    row.resize(rowBytes, '\0');
    out += row;
  }
  return out;
}

std::string stylesheet() {
  std::string css =
      "body{font:14px sans-serif;margin:0}header{background:#246;color:#fff;padding:8px}\n"
      ".grid{display:flex;flex-wrap:wrap;gap:6px;padding:8px}\n";
  for (int i = 0; i < 200; ++i) {
    std::string n = std::to_string(i);
    // The colour number runs from 100 to 299, so it always has three digits and is a valid short
    // hex colour.
    css += ".card-" + n + "{border:1px solid #ccc;border-radius:4px;padding:" + std::to_string(i % 7) +
           "px;color:#" + std::to_string(100 + i % 800) + "}\n";
  }
  return css;
}

std::string script() {
  std::string js = "const catalogue = [\n";
  for (int i = 0; i < 600; ++i) {
    std::string n = std::to_string(i);
    js += "  {id: " + n + ", title: 'item number " + n + "', tags: ['video', 'short', 'n" + n + "']},\n";
  }
  // Counts the odd ids, 300 of 600, so the script does real work and changes the page.
  js +=
      "];\n"
      "document.getElementById('count').textContent = String(catalogue.filter(c => c.id % 2).length);\n";
  return js;
}

std::string document() {
  // The empty data: icon keeps the browser from asking for /favicon.ico, which would upset the
  // request count. The script tag comes last, so the count element exists when the script runs.
  std::string html =
      "<!doctype html><html><head><meta charset=utf-8><title>bench page</title>"
      "<link rel=icon href=\"data:,\"><link rel=stylesheet href=/assets/site.css></head><body>"
      "<header>creator gallery <span id=count></span></header><div class=grid>";
  for (int i = 0; i < BenchSite::kImages; ++i) {
    std::string n = std::to_string(i);
    html += "<figure class=card-" + n + "><img src=/assets/image-" + n + ".bmp alt=\"image " + n +
            "\"><figcaption>clip " + n + "</figcaption></figure>";
  }
  html += "</div><script src=/assets/app.js></script></body></html>";
  return html;
}

}  // namespace

BenchSite::BenchSite() {
  // The server takes ownership of the pool. A kept-alive connection holds a worker, so 16 leave
  // room for a browser's parallel connections.
  server_.server().new_task_queue = [] { return new httplib::ThreadPool(16); };
  serve("/page", document(), "text/html; charset=utf-8");
  serve("/assets/site.css", stylesheet(), "text/css");
  serve("/assets/app.js", script(), "text/javascript");
  for (int i = 0; i < kImages; ++i) {
    // The side cycles through 40, 47, 54 and 61 pixels, and i as the seed makes the pattern differ
    // between images of equal size.
    serve("/assets/image-" + std::to_string(i) + ".bmp", bitmap(40 + (i * 7) % 28, i), "image/bmp");
  }
}

void BenchSite::serve(const std::string& path, std::string body, const std::string& type) {
  // The size must be read before the body is moved into the handler below.
  sizes_[path] = body.size();
  server_.server().Get(
      path, [this, body = std::move(body), type](const httplib::Request&, httplib::Response& response) {
        // Handlers run on several pool threads at once, hence the atomic counter. They hold this,
        // so the object must stay in place while serving.
        ++served_;
        response.set_header("Cache-Control", "no-store");
        response.set_content(body, type);
      });
}

int BenchSite::start() {
  return server_.start();
}

std::string BenchSite::pageUrl(int load) const {
  // The query does not take part in route matching, so each load number reaches the /page handler
  // under a new address.
  return server_.url("/page?load=" + std::to_string(load));
}

// Sums bodies only; response headers are not counted.
std::size_t BenchSite::pageBytes() const {
  std::size_t total = 0;
  for (const auto& [path, size] : sizes_) total += size;
  return total;
}

}  // namespace vidrella::bench
