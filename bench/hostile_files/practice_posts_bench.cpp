// Memory of the practice server while eight clients post 200 MB each to the login page at once.
// Prints the server's answers and the process's resident memory before and at its peak.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "practice/practice_server.h"

namespace {

long statusKilobytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Posts `bytes` of body to the login page; gives the status line the server answered with.
std::string postBody(int port, std::size_t bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "no connection";
  const std::string head =
      "POST /practice/login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(bytes) +
      "\r\n\r\n";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  const std::string chunk(1 << 20, 'a');
  for (std::size_t sent = 0; sent < bytes;) {
    const ssize_t n = ::send(fd, chunk.data(), std::min(chunk.size(), bytes - sent), MSG_NOSIGNAL);
    if (n <= 0) break;  // the server stopped reading
    sent += static_cast<std::size_t>(n);
  }
  char answer[256] = {};
  const ssize_t n = ::recv(fd, answer, sizeof answer - 1, 0);
  ::close(fd);
  const std::string text = n > 0 ? std::string(answer, static_cast<std::size_t>(n)) : "closed";
  return text.substr(0, text.find('\r'));
}

}  // namespace

int main() {
  std::random_device rd;
  const auto folder = std::filesystem::temp_directory_path() / ("vidrella-bench-" + std::to_string(rd()));
  vidrella::practice::PracticeServer server(folder.string());
  if (!server.start()) return 1;
  const long before = statusKilobytes("VmRSS");
  std::vector<std::thread> clients;
  std::vector<std::string> answers(8);
  for (int i = 0; i < 8; ++i)
    clients.emplace_back(
        [&, i] { answers[static_cast<std::size_t>(i)] = postBody(server.port(), 200u << 20); });
  for (auto& client : clients) client.join();
  const long peak = statusKilobytes("VmHWM");
  for (const auto& answer : answers) std::printf("answer: %s\n", answer.c_str());
  std::printf("resident memory before: %.1f MB, peak: %.1f MB, rise: %.1f MB\n", before / 1024.0,
              peak / 1024.0, (peak - before) / 1024.0);
  server.stop();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
