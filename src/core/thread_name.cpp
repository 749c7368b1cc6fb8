#include "core/thread_name.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace quorvel {
namespace {

// The name lives in a fixed buffer rather than a std::string so the signal handler can read it
// without touching the allocator. Longer names are cut; the crash log needs no more.
constexpr std::size_t kNameCapacity = 128;

struct ThreadNameSlot {
  char text[kNameCapacity] = {};
  std::size_t length = 0;
  bool is_set = false;
};

thread_local ThreadNameSlot t_name;
thread_local std::uint64_t t_number = 0;

// 1 is kept for the main thread.
std::atomic<std::uint64_t> g_next_number{2};

bool is_main_thread() noexcept { return ::getpid() == ::gettid(); }

}  // namespace

void set_current_thread_name(std::string name) {
  auto length = std::min(name.size(), kNameCapacity - 1);
  // Do not cut a UTF-8 sequence in half.
  while (length > 0 && length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0U) == 0x80U) {
    --length;
  }
  std::memcpy(t_name.text, name.data(), length);
  t_name.text[length] = '\0';
  t_name.length = length;
  t_name.is_set = true;
  // The kernel's name (15 bytes) is what debuggers and `top -H` show; a failure does not matter.
  std::string kernel_name(name.substr(0, 15));
  (void)pthread_setname_np(pthread_self(), kernel_name.c_str());
}

std::string current_thread_name() {
  if (t_name.is_set) return std::string(t_name.text, t_name.length);
  return is_main_thread() ? "main" : "unnamed";
}

std::uint64_t current_thread_number() {
  if (t_number == 0) {
    t_number = is_main_thread() ? 1 : g_next_number.fetch_add(1, std::memory_order_relaxed);
  }
  return t_number;
}

std::size_t copy_current_thread_name(char* out, std::size_t size) noexcept {
  if (out == nullptr || size == 0) return 0;
  const char* text = t_name.is_set ? t_name.text : (is_main_thread() ? "main" : "unnamed");
  auto length = t_name.is_set ? t_name.length : std::strlen(text);
  length = std::min(length, size - 1);
  std::memcpy(out, text, length);
  out[length] = '\0';
  return length;
}

}  // namespace quorvel
