/*
 * Claims Ctrl+Alt plus a letter system-wide and calls back from a thread owned by Impl, which
 * exists for Windows, for X11 and as a stub that refuses. start() spawns the thread and blocks on
 * a promise until the claim has succeeded or failed; stop() wakes the thread and joins it.
 * GlobalHotKey holds the Impl mutex around both, so they never overlap. The callback must not call
 * release(), because that would make the serving thread join itself.
 */
#include "desktop/hot_key.h"

#include <atomic>
#include <cctype>
#include <future>
#include <mutex>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#elif defined(VIDRELLA_HAVE_X11)
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>
#endif

namespace vidrella::desktop {

#if defined(_WIN32)

namespace {
constexpr int kHotKeyId = 33001;
}

struct GlobalHotKey::Impl {
  std::mutex mutex;
  std::thread thread;
  DWORD threadId = 0;
  // Atomic because registered() reads it without taking the mutex.
  std::atomic<bool> registered{false};

  bool start(char letter, Callback callback) {
    std::promise<bool> settled;
    auto result = settled.get_future();
    thread = std::thread([this, letter, callback = std::move(callback), &settled]() mutable {
      MSG msg;
      // Posting to a thread without a queue fails, so the queue must exist before start() returns
      // and stop() may post WM_QUIT.
      PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // gives this thread its queue
      // Taken here: std::thread's native handle is no thread HANDLE with every compiler (winpthreads).
      threadId = GetCurrentThreadId();
      // Virtual-key codes of letters equal their uppercase ASCII codes: 'k' becomes 'K', 0x4B.
      UINT key = static_cast<UINT>(std::toupper(static_cast<unsigned char>(letter)));
      // With no window given, WM_HOTKEY goes to the queue of the registering thread, so this same
      // thread must run the message loop and unregister. MOD_NOREPEAT stops a held key from firing
      // repeatedly.
      bool ok = RegisterHotKey(nullptr, kHotKeyId, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, key) != 0;
      settled.set_value(ok);
      if (!ok) return;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        if (msg.message == WM_HOTKEY && msg.wParam == kHotKeyId) callback();
      UnregisterHotKey(nullptr, kHotKeyId);
    });
    bool ok = result.get();
    if (!ok) thread.join();
    registered = ok;
    return ok;
  }

  void stop() {
    if (!thread.joinable()) return;
    PostThreadMessageW(threadId, WM_QUIT, 0, 0);
    thread.join();
    registered = false;
  }
};

#elif defined(VIDRELLA_HAVE_X11)

namespace {

// X reports a refused grab (another client holds the combination) asynchronously as BadAccess. The
// handler is process-wide, so it is installed only around the grab itself.
std::mutex errorTrapMutex;
std::atomic<bool> grabRefused{false};

int recordGrabError(Display*, XErrorEvent* event) {
  if (event->error_code == BadAccess) grabRefused = true;
  return 0;
}

// The modifier bit of NumLock on this display (usually Mod2), 0 when no key carries it.
unsigned numLockMask(Display* display) {
  // The map holds max_keypermod key codes for each of eight modifiers. With 4 per modifier, Mod2
  // (index 4) occupies entries 16 to 19, and a match there gives 1u << 4. Unused entries are 0,
  // hence the check that numLock is not 0.
  unsigned mask = 0;
  KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return 0;
  for (int modifier = 0; modifier < 8 && numLock != 0; ++modifier)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[modifier * map->max_keypermod + k] == numLock) mask = 1u << modifier;
  XFreeModifiermap(map);
  return mask;
}

// Ctrl+Alt with every combination of the lock keys, which X counts as modifiers too.
std::vector<unsigned> grabVariants(Display* display) {
  const unsigned base = ControlMask | Mod1Mask;
  const unsigned numLock = numLockMask(display);
  // A grab matches the modifier state exactly, so each lock state needs its own: four masks when
  // NumLock has a bit, otherwise two.
  std::vector<unsigned> variants = {base, base | LockMask};
  if (numLock != 0) {
    variants.push_back(base | numLock);
    variants.push_back(base | numLock | LockMask);
  }
  return variants;
}

}  // namespace

struct GlobalHotKey::Impl {
  std::mutex mutex;
  std::thread thread;
  int wakePipe[2] = {-1, -1};
  std::atomic<bool> registered{false};

  bool start(char letter, Callback callback) {
    // Created before the thread starts, since the thread polls the reading end.
    if (::pipe2(wakePipe, O_CLOEXEC) != 0) return false;
    std::promise<bool> settled;
    auto result = settled.get_future();
    thread = std::thread([this, letter, callback = std::move(callback), &settled]() mutable {
      serve(letter, callback, settled);
    });
    bool ok = result.get();
    if (!ok) {
      thread.join();
      closePipe();
    }
    registered = ok;
    return ok;
  }

  void stop() {
    if (!thread.joinable()) return;
    char byte = 1;
    // An interrupted write is retried: without the byte, the thread would stay in poll() and the
    // join below would not return.
    while (::write(wakePipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
    thread.join();
    closePipe();
    registered = false;
  }

  void closePipe() {
    for (int& fd : wakePipe) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

  // The display connection is opened, used and closed on this thread alone. Each path settles the
  // promise exactly once, or start() would wait forever.
  void serve(char letter, Callback& callback, std::promise<bool>& settled) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
      settled.set_value(false);
      return;
    }
    char name[2] = {static_cast<char>(std::tolower(static_cast<unsigned char>(letter))), 0};
    KeyCode key = XKeysymToKeycode(display, XStringToKeysym(name));
    Window root = DefaultRootWindow(display);
    // A key code of 0 means the keyboard has no such key; the list then stays empty and grab()
    // refuses.
    std::vector<unsigned> variants = key ? grabVariants(display) : std::vector<unsigned>{};
    if (!grab(display, root, key, variants)) {
      XCloseDisplay(display);
      settled.set_value(false);
      return;
    }
    settled.set_value(true);
    waitForKeys(display, key, callback);
    for (unsigned modifiers : variants) XUngrabKey(display, key, modifiers, root);
    XSync(display, False);
    XCloseDisplay(display);
  }

  // All or nothing: if one variant is refused, those already granted are given back.
  static bool grab(Display* display, Window root, KeyCode key, const std::vector<unsigned>& variants) {
    if (variants.empty()) return false;
    std::lock_guard lock(errorTrapMutex);
    grabRefused = false;
    // Flushes out errors of earlier requests, so they reach the previous handler and are not taken
    // for a refused grab.
    XSync(display, False);
    auto previous = XSetErrorHandler(recordGrabError);
    for (unsigned modifiers : variants)
      XGrabKey(display, key, modifiers, root, True, GrabModeAsync, GrabModeAsync);
    // Waits until the server has answered the grabs, so a BadAccess arrives while recordGrabError
    // is still installed.
    XSync(display, False);
    XSetErrorHandler(previous);
    if (!grabRefused) return true;
    for (unsigned modifiers : variants) XUngrabKey(display, key, modifiers, root);
    XSync(display, False);
    return false;
  }

  void waitForKeys(Display* display, KeyCode key, Callback& callback) {
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    for (;;) {
      // Xlib may already have read events into its own queue, where poll() on the socket cannot
      // see them, so the queue is emptied before each wait.
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress && event.xkey.keycode == key) callback();
      }
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      if (fds[0].revents & (POLLERR | POLLHUP)) return;
    }
  }
};

#else

struct GlobalHotKey::Impl {
  std::mutex mutex;
  std::atomic<bool> registered{false};
  bool start(char, Callback) { return false; }
  void stop() {}
};

#endif

GlobalHotKey::GlobalHotKey() : impl_(std::make_unique<Impl>()) {}

GlobalHotKey::~GlobalHotKey() {
  release();
}

bool GlobalHotKey::registerCtrlAlt(char letter, Callback callback) {
  // The cast keeps a negative char out of isalpha, whose behaviour is undefined for it.
  if (!std::isalpha(static_cast<unsigned char>(letter)) || !callback) return false;
  std::lock_guard lock(impl_->mutex);
  if (impl_->registered) return false;
  return impl_->start(letter, std::move(callback));
}

void GlobalHotKey::release() {
  std::lock_guard lock(impl_->mutex);
  impl_->stop();
}

bool GlobalHotKey::registered() const {
  return impl_->registered;
}

}  // namespace vidrella::desktop
