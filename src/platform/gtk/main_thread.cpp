#include "platform/gtk/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace quorvel::platform::gtk {
namespace {

std::atomic<bool> g_bound{false};
std::thread::id g_main_thread_id;  // written once before g_bound is published

gboolean run_job(gpointer data) {
  auto* job = static_cast<std::move_only_function<void()>*>(data);
  (*job)();
  return G_SOURCE_REMOVE;
}

void destroy_job(gpointer data) { delete static_cast<std::move_only_function<void()>*>(data); }

}  // namespace

void bind_main_thread() {
  g_main_thread_id = std::this_thread::get_id();
  g_bound.store(true, std::memory_order_release);
}

bool is_main_thread() {
  if (g_bound.load(std::memory_order_acquire)) return std::this_thread::get_id() == g_main_thread_id;
  return g_main_context_is_owner(g_main_context_default()) != FALSE;
}

void post_to_main_thread(std::move_only_function<void()> job) {
  // An idle source always queues. g_main_context_invoke would instead run the job right here
  // when this thread manages to acquire the context, which puts toolkit calls on a worker.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_job, new std::move_only_function<void()>(std::move(job)), destroy_job);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace quorvel::platform::gtk
