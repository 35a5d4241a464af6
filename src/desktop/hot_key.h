#pragma once
// A system-wide hot key: Ctrl+Alt+<letter>, delivered while any window has the focus. On Linux it is a
// passive key grab on the X11 root window (so it needs an X11 display; under Wayland only it is not
// available); on Windows it is RegisterHotKey. Either way it is served by a thread of its own, and the
// callback runs on that thread: the caller hands it on to its UI thread.

#include <functional>
#include <memory>

namespace vidrella::desktop {

class GlobalHotKey {
 public:
  using Callback = std::function<void()>;

  GlobalHotKey();
  ~GlobalHotKey();  // releases the key
  GlobalHotKey(const GlobalHotKey&) = delete;
  GlobalHotKey& operator=(const GlobalHotKey&) = delete;

  // Registers Ctrl+Alt+`letter` (an ASCII letter). False when no display is available, another program
  // holds the combination, or a key is registered already. Blocks until the registration is settled.
  bool registerCtrlAlt(char letter, Callback callback);

  // Gives the key back; does nothing when none is registered. Safe to call more than once.
  void release();

  bool registered() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vidrella::desktop
